// The demo seeding: its video message points at a real clip with its cover.
#include "ServerProcess.h"

#include <QImage>

#include <gtest/gtest.h>

namespace zel::test {
namespace {

// Starts the server with the demo seed, logs in as a seeded account and reads the history of every
// channel-type-2 conversation, which the assertion message calls the demo groups, keeping the last
// payload of type 5 it finds. It then downloads the clip at that payload's url and checks the WebM
// magic, that the byte count equals the payload's size and that its second field is 3. Finally it
// decodes the cover as PNG and compares its dimensions with the payload's width and height.
TEST(Demo, VideoMessageServesTheClipAndItsCover) {
    ServerProcess srv({{"--demo"}, false});
    ASSERT_TRUE(srv.start()) << srv.stderrText().toStdString();
    auto alice = srv.login(QStringLiteral("13800000001"), QStringLiteral("zelchat123"));
    ASSERT_TRUE(alice.ok());

    // Only the list of conversations matters here; each channel's full history comes from the
    // per-channel sync below.
    auto conversations =
            srv.request("POST", "conversation/sync", alice.token, R"({"msg_count":1})");
    ASSERT_EQ(conversations.status, 200);
    nlohmann::json video;
    for (const auto& c : conversations.json["conversations"]) {
        if (c.value("channel_type", 0) != 2) {
            continue;
        }
        nlohmann::json req{
                {"channel_id", c.value("channel_id", "")}, {"channel_type", 2}, {"limit", 100}};
        auto page = srv.request("POST", "message/channel/sync", alice.token,
                                QByteArray::fromStdString(req.dump()));
        ASSERT_EQ(page.status, 200);
        for (const auto& m : page.json["messages"]) {
            // A later match overwrites an earlier one, so the last type-5 payload across all
            // groups is the one checked.
            if (m["payload"].value("type", 0) == 5) {
                video = m["payload"];
            }
        }
    }
    ASSERT_TRUE(video.is_object()) << "no video message in the demo groups";

    QString url = QString::fromStdString(video.value("url", ""));
    ASSERT_FALSE(url.isEmpty());
    auto clip = srv.request("GET", url);
    ASSERT_EQ(clip.status, 200);
    // A WebM (Matroska) file begins with the EBML magic.
    EXPECT_TRUE(clip.body.startsWith(QByteArray::fromHex("1a45dfa3")));
    // The default of -1 never equals a byte count, so a missing size field fails instead of
    // passing on an empty body.
    EXPECT_EQ(clip.body.size(), video.value("size", -1));
    EXPECT_EQ(video.value("second", 0), 3);

    auto cover = srv.request("GET", QString::fromStdString(video.value("cover", "")));
    ASSERT_EQ(cover.status, 200);
    QImage frame = QImage::fromData(cover.body, "PNG");
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.width(), video.value("width", 0));
    EXPECT_EQ(frame.height(), video.value("height", 0));
}

} // namespace
} // namespace zel::test
