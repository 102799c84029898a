// The emoji table from the embedded assets.
#include "app/services/DefaultEmojiService.h"
#include <gtest/gtest.h>

using namespace zel;

namespace {

// Appends each code point through fromUcs4, so points above 0xFFFF become two UTF-16 units:
// cp({0x1F600}) has size 2, and cp({0x263A, 0xFE0F}) also has size 2 as two single units.
QString cp(std::initializer_list<char32_t> points) {
    QString s;
    for (char32_t c : points) {
        s += QString::fromUcs4(&c, 1);
    }
    return s;
}

// Names follow 0_<index> and images ./emoji/0_<index>.png, so entry 151 gives ./emoji/0_151.png.
// The loop also checks that looking up each key through getImage returns that entry's own image,
// which fails if two entries share a key, because their images differ.
TEST(EmojiTest, TableHas152EntriesInOrder) {
    const DefaultEmojiService& service = DefaultEmojiService::shared();
    const QList<Emoji> all = service.getAllEmoji();
    ASSERT_EQ(all.size(), 152);
    EXPECT_EQ(all[0].key, cp({0x1F600}));
    EXPECT_EQ(all[0].name, "0_0");
    EXPECT_EQ(all[0].image, "./emoji/0_0.png");
    EXPECT_EQ(all[9].key, cp({0x263A, 0xFE0F}));
    EXPECT_EQ(all[151].key, cp({0x1F48B}));
    EXPECT_EQ(all[151].image, "./emoji/0_151.png");
    for (int i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].name, QStringLiteral("0_%1").arg(i));
        EXPECT_EQ(service.getImage(all[i].key), all[i].image);
    }
}

TEST(EmojiTest, LookupNeedsTheExactSequence) {
    const DefaultEmojiService& service = DefaultEmojiService::shared();
    EXPECT_EQ(service.getImage(cp({0x1F600})), "./emoji/0_0.png");
    EXPECT_EQ(service.getImage(cp({0x263A})), QString()); // without U+FE0F
    EXPECT_EQ(service.getImage(cp({0x263A, 0xFE0F})), "./emoji/0_9.png");
    EXPECT_EQ(service.getImage(QStringLiteral("abc")), QString());
    // getImageWithKey is static and takes an entry name rather than emoji text; the test expects
    // it to build the path straight from "0_42".
    EXPECT_EQ(DefaultEmojiService::getImageWithKey("0_42"), "./emoji/0_42.png");
}

TEST(EmojiTest, PatternFindsEveryEmojiInText) {
    const DefaultEmojiService& service = DefaultEmojiService::shared();
    // The text mixes letters, CJK characters and a bare U+263A. The expected list leaves the bare
    // one out, so the pattern may only match sequences that are whole table keys, and it must take
    // the two-point key as a single capture.
    const QString text = QStringLiteral("a") + cp({0x1F600}) + QStringLiteral("b") + cp({0x263A}) +
                         QStringLiteral("c") + cp({0x263A, 0xFE0F}) + cp({0x270B}) +
                         QStringLiteral("点赞") + cp({0x1F44D});
    QStringList found;
    auto it = service.emojiRegExp().globalMatch(text);
    while (it.hasNext()) {
        found << it.next().captured();
    }
    EXPECT_EQ(found,
              QStringList({cp({0x1F600}), cp({0x263A, 0xFE0F}), cp({0x270B}), cp({0x1F44D})}));
    // Built once.
    EXPECT_EQ(&service.emojiRegExp(), &service.emojiRegExp());
    // Each key must match at position 0 over its full length. A pattern that stops at a shorter
    // alternative, for example only the first point of a two-point key, fails here.
    for (const Emoji& e : service.getAllEmoji()) {
        const auto m = service.emojiRegExp().match(e.key);
        EXPECT_TRUE(m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == e.key.size())
                << e.name.toStdString();
    }
}

} // namespace
