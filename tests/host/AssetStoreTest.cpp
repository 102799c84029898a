/*
 * Checks the built-in asset store: normalize maps a path or URL to a relative asset name, or to
 * the empty string when it names no asset, and read, contains and resourcePath look an asset up by
 * that name. The suite calls zel::initAssets once, before its first test, so that the store can
 * answer. The first tests fix the normalization rules and which addresses resolve and which don't.
 * The rest read real assets (the emoji table with its pictures, the window icon and the message
 * tone) and check their formats. The last test checks that names() holds the expected entries and
 * that every listed name resolves.
 */
#include "assets/AssetStore.h"

#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <gtest/gtest.h>

using zel::AssetStore;

namespace {

class AssetStoreTest : public ::testing::Test {
protected:
    // SetUpTestSuite runs once, before any test of the suite.
    static void SetUpTestSuite() { zel::initAssets(); }
};

struct PathCase {
    const char* address;
    const char* name; // "" when the address names no asset
};

TEST_F(AssetStoreTest, NormalizesAddressesToAssetNames) {
    // Scheme and host are dropped, as are a leading "./" or "/", a trailing "/" and everything
    // from the first "?" or "#"; escapes are decoded after that cut, so "%3F" stays in the name
    // and "%2F" becomes a slash. "..", ".", empty segments and backslashes give no name, also when
    // ".." was escaped.
    const PathCase cases[] = {
            {"/logo.png", "logo.png"},
            {"logo.png", "logo.png"},
            {"./emoji/0_0.png", "emoji/0_0.png"},
            {"/emoji/0_0.png", "emoji/0_0.png"},
            {"https://tauri.localhost/emoji/0_0.png", "emoji/0_0.png"},
            {"zel://localhost/emoji/0_0.png?v=3#top", "emoji/0_0.png"},
            {"/emoji/0_0.png#frag?x", "emoji/0_0.png"},
            {"./identity_icon/official.png/", "identity_icon/official.png"},
            {"/emoji%2F0_0.png", "emoji/0_0.png"},
            {"/images/%E5%9B%BE.png", "images/图.png"},
            // A "?" that was escaped is part of the name, not a query.
            {"/a%3Fb.png", "a?b.png"},
            {"", ""},
            {"/", ""},
            {"./", ""},
            {"https://host", ""},
            {"https://host/?q=1", ""},
            {"/../secret", ""},
            {"/emoji/../logo.png", ""},
            {"/emoji/%2E%2E/logo.png", ""},
            {"/emoji//0_0.png", ""},
            {"/emoji/./0_0.png", ""},
            {"\\emoji\\0_0.png", ""},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(AssetStore::normalize(QString::fromUtf8(c.address)), QString::fromUtf8(c.name))
                << c.address;
    }
}

TEST_F(AssetStoreTest, ResolvesTheAddressesTheInterfaceUses) {
    const char* present[] = {
            "/logo.png",
            "/logo.svg",
            "./emoji/0_0.png",
            "./emoji/0_151.png",
            "./emoji/table.tsv",
            "./identity_icon/official.png",
            "./identity_icon/visitor.png",
            "/images/empty.png",
            "/images/empty.svg",
            "/images/chat_bg.svg",
            "/images/chat_bg_dark.svg",
            "/images/start_chat.svg",
            "/images/app/32x32.png",
            "/icons/settings.svg",
            "/icons/eye-off.svg",
            "/sounds/msg-tip.wav",
            "https://any.origin/emoji/0_10.png?cache=1",
    };
    for (const char* address : present) {
        // Every address must give non-empty bytes, and contains must agree with read.
        const auto bytes = AssetStore::read(QString::fromUtf8(address));
        ASSERT_TRUE(bytes.has_value()) << address;
        EXPECT_FALSE(bytes->isEmpty()) << address;
        EXPECT_TRUE(AssetStore::contains(QString::fromUtf8(address))) << address;
    }
    // "./x" and "/x" are the same asset.
    EXPECT_EQ(AssetStore::read("./emoji/0_5.png"), AssetStore::read("/emoji/0_5.png"));
}

TEST_F(AssetStoreTest, MissingAssetsAreNotFoundWithoutFallback) {
    // There is no fallback page: "/index.html", "/chat" and the bare folder "/emoji" are not
    // found, and emoji 0_152 lies past the last one.
    const char* missing[] = {"/",
                             "",
                             "/index.html",
                             "/chat",
                             "./emoji/0_152.png",
                             "/emoji/1_0.png",
                             "/emoji",
                             "/../zelassets/logo.png"};
    for (const char* address : missing) {
        EXPECT_FALSE(AssetStore::read(QString::fromUtf8(address)).has_value()) << address;
        EXPECT_TRUE(AssetStore::resourcePath(QString::fromUtf8(address)).isEmpty()) << address;
    }
}

// Each line that is neither a comment nor blank holds the index, the file stem "0_<index>" and a
// "U+" code text, separated by tabs; the index must count up from 0.
TEST_F(AssetStoreTest, EmojiTableHas152EntriesEachWithAColourPicture) {
    const auto table = AssetStore::read("/emoji/table.tsv");
    ASSERT_TRUE(table.has_value());
    QTextStream in(*table);
    int index = 0;
    int colourful = 0;
    QSet<QString> texts;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith('#') || line.isEmpty())
            continue;
        const QStringList f = line.split('\t');
        ASSERT_EQ(f.size(), 3) << line.toStdString();
        EXPECT_EQ(f[0].toInt(), index);
        EXPECT_EQ(f[1], QStringLiteral("0_%1").arg(index));
        EXPECT_TRUE(f[2].startsWith("U+")) << line.toStdString();
        texts.insert(f[2]);

        const QImage picture(AssetStore::resourcePath("./emoji/" + f[1] + ".png"));
        ASSERT_FALSE(picture.isNull()) << f[1].toStdString();
        EXPECT_EQ(picture.size(), QSize(66, 66)) << f[1].toStdString();
        EXPECT_TRUE(picture.hasAlphaChannel());
        // A filled picture, not the outline of a missing-glyph box.
        int opaque = 0, saturated = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                opaque += c.alpha() > 200;
                saturated += c.alpha() > 200 && c.hsvSaturation() > 80;
            }
        }
        EXPECT_GT(opaque, 66 * 66 / 5) << f[1].toStdString();
        colourful += saturated > 66 * 66 / 10;
        ++index;
    }
    EXPECT_EQ(index, 152);
    // Colour emoji: all but the few grey ones (skull, ghost, ...) are colourful.
    EXPECT_GE(colourful, 140);
    EXPECT_EQ(texts.size(), 152); // no duplicate emoji
    // count looks for the text in the raw bytes of the whole table, comment lines included.
    EXPECT_EQ(table->count("U+FE0F"), 6);
}

TEST_F(AssetStoreTest, WindowIconIs32x32Rgba) {
    const QImage icon(AssetStore::resourcePath("/images/app/32x32.png"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_TRUE(icon.hasAlphaChannel());
    // 32 × 32 pixels × 4 bytes is 4096.
    EXPECT_EQ(icon.convertToFormat(QImage::Format_RGBA8888).sizeInBytes(), 4096);
}

TEST_F(AssetStoreTest, MessageToneIsShortMono16BitWav) {
    const auto wav = AssetStore::read("/sounds/msg-tip.wav");
    ASSERT_TRUE(wav.has_value());
    ASSERT_GE(wav->size(), 44);
    EXPECT_EQ(wav->left(4), "RIFF");
    EXPECT_EQ(wav->mid(8, 8), "WAVEfmt ");
    // WAV fields are little-endian: u16 puts the second byte above the first, and u32 joins two
    // u16 values the same way.
    const auto u16 = [&](int at) {
        return quint16(uchar((*wav)[at]) | uchar((*wav)[at + 1]) << 8);
    };
    const auto u32 = [&](int at) { return quint32(u16(at) | quint32(u16(at + 2)) << 16); };
    EXPECT_EQ(u16(20), 1);  // PCM
    EXPECT_EQ(u16(22), 1);  // mono
    EXPECT_EQ(u16(34), 16); // bits per sample
    // Offset 40 is read as the data size in bytes and offset 24 as the sample rate; with two bytes
    // per mono 16-bit sample the quotient is seconds, e.g. 22050 bytes at 44100 Hz is 0.25 s.
    const double seconds = double(u32(40)) / (u32(24) * 2);
    EXPECT_GT(seconds, 0.2);
    EXPECT_LT(seconds, 1.0);
}

TEST_F(AssetStoreTest, ListsEveryAssetOnce) {
    // names() must hold both example names and exactly 152 emoji pictures, and every listed name
    // must resolve through contains.
    const QStringList names = AssetStore::names();
    EXPECT_TRUE(names.contains("logo.png"));
    EXPECT_TRUE(names.contains("emoji/0_151.png"));
    EXPECT_EQ(names.filter(QRegularExpression("^emoji/0_[0-9]+\\.png$")).size(), 152);
    for (const QString& name : names)
        EXPECT_TRUE(AssetStore::contains(name)) << name.toStdString();
}

} // namespace
