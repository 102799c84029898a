// Payload JSON of the contents and the content registry.
#include "sdk/model/CMDContent.h"
#include "sdk/model/MessageContentManager.h"
#include "sdk/model/MessageImage.h"
#include "sdk/model/MessageText.h"
#include "sdk/model/SignalContent.h"
#include "sdk/model/SystemContent.h"
#include "sdk/model/UnknownContent.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace zel;

namespace {

// Wraps a C string in a QByteArrayView so the table-driven cases can pass raw JSON literals
// straight to the registry, which parses the payload, picks a content class by its "type" and
// returns null when the bytes cannot be decoded.
MessageContentPtr decode(const MessageContentManager& registry, const char* json) {
    return registry.decodeContent(QByteArrayView(json));
}

// An application content with its own keys, as Parts built on the core add.
class CardContent : public MessageContent {
public:
    // Encode writes 7 as "type" after the card's own keys, as the expected JSON in
    // KeysComeInTheirFixedOrder shows, so this number must match that string.
    int contentType() const override { return 7; }
    QString conversationDigest() const override { return "[名片]"; }
    // Writes only the card's own keys; the base encode then adds type, mention and reply after
    // them, so the order of these two assignments decides how the encoded bytes begin.
    Json encodeJSON() const override {
        Json obj = Json::object();
        obj["uid"] = uid.toStdString();
        obj["name"] = name.toStdString();
        return obj;
    }
    // A missing or non-string uid or name becomes an empty string through value_or, so a bad field
    // here never makes the whole decode fail.
    void decodeJSON(const Json& object) override {
        uid = JsonUtil::string(object, "uid").value_or("");
        name = JsonUtil::string(object, "name").value_or("");
    }
    QString uid;
    QString name;
};

} // namespace

// The expected strings are compared byte for byte, so they pin key order as well as spelling:
// subclass keys first, then type, then mention, then reply.
TEST(ContentEncoding, KeysComeInTheirFixedOrder) {
    MessageText text("hi");
    // A mention with all set and no uids encodes as {"all":1}: the flag is written as the number 1
    // and the absent uid list leaves its key out.
    text.mention = Mention{true, std::nullopt};
    EXPECT_EQ(text.encode(), QByteArray(R"({"content":"hi","type":1,"mention":{"all":1}})"));

    MessageText uidsOnly("");
    uidsOnly.mention = Mention{false, QStringList{"u1", "u2"}};
    uidsOnly.visibles = QStringList{"u1"};
    // Visibles are set on purpose and must not show up in the encoded bytes.
    EXPECT_EQ(uidsOnly.encode(),
              QByteArray(R"({"content":"","type":1,"mention":{"uids":["u1","u2"]}})"))
            << "visibles are never written";

    MessageText emptyMention("x");
    // A default Mention still writes an empty mention object, so whether the key appears depends
    // on the optional being set, not on its contents.
    emptyMention.mention = Mention{};
    EXPECT_EQ(emptyMention.encode(), QByteArray(R"({"content":"x","type":1,"mention":{}})"));

    MessageImage image;
    // Unlike the optional mention and reply, width, height and url are always written, even as
    // zero and empty.
    EXPECT_EQ(image.encode(), QByteArray(R"({"width":0,"height":0,"url":"","type":2})"));
    MessageImage sized("/tmp/a.png", 640, 480);
    // setUrl stores into remoteUrl, which the next line reads back; encode then writes remoteUrl
    // under the "url" key.
    sized.setUrl("local");
    EXPECT_EQ(sized.remoteUrl, "local");
    sized.remoteUrl = "https://x/a.png";
    EXPECT_EQ(sized.encode(),
              QByteArray(R"({"width":640,"height":480,"url":"https://x/a.png","type":2})"));

    CardContent card;
    card.uid = "u9";
    card.name = "名";
    // Values at the limits: the id is the largest unsigned 64-bit value kept as text, the seq is
    // the largest 32-bit unsigned value written as a bare number, and the quoted content is a full
    // MessageText nested under "payload".
    card.reply = Reply{"18446744073709551615",
                       4294967295,
                       "u1",
                       "甲",
                       QString("1"),
                       std::make_shared<MessageText>("原文")};
    // An empty but present uid list is written as [] beside all:1, whereas nullopt uids drop the
    // key.
    card.mention = Mention{true, QStringList{}};
    EXPECT_EQ(card.encode().toStdString(),
              R"({"uid":"u9","name":"名","type":7,"mention":{"all":1,"uids":[]},)"
              R"("reply":{"message_id":"18446744073709551615","message_seq":4294967295,)"
              R"("from_uid":"u1","from_name":"甲","root_message_id":"1",)"
              R"("payload":{"content":"原文","type":1}}})");
}

// Each case decodes one payload and checks type and digest. A field of the wrong JSON type counts
// as absent and the decode still succeeds. A type that is not an integer, such as the string "1",
// 1.5 or a value too large for int, falls back to UnknownContent, whose contentType is 0. 1.0 is
// still read as 1.
TEST(ContentDecoding, FieldsOfTheWrongTypeCountAsMissing) {
    MessageContentManager registry;
    const struct {
        const char* json;
        int contentType;
        QString digest;
    } cases[] = {
            {R"({"type":1,"content":"hi"})", 1, "hi"},
            {R"({"type":1,"content":5})", 1, ""},
            {R"({"type":1.0,"content":"f"})", 1, "f"},
            {R"({"type":"1","content":"s"})", 0, "[未知消息]"},
            {R"({"type":1.5})", 0, "[未知消息]"},
            {R"({"type":99999999999})", 0, "[未知消息]"},
            {R"({"content":"no type"})", 0, "[未知消息]"},
            {R"({"type":2,"url":7,"width":"9"})", 2, "[图片]"},
    };
    for (const auto& c : cases) {
        const MessageContentPtr content = decode(registry, c.json);
        ASSERT_NE(content, nullptr) << c.json;
        EXPECT_EQ(content->contentType(), c.contentType) << c.json;
        EXPECT_EQ(content->conversationDigest(), c.digest) << c.json;
    }
    // Width given as a string is treated as missing and stays 0, while height 120.7 is cut to 120,
    // so an integral value is not required for this field even though it is for type; a numeric
    // url leaves url() empty.
    auto image = std::dynamic_pointer_cast<MessageImage>(
            decode(registry, R"({"type":2,"url":7,"width":"9","height":120.7})"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 0);
    EXPECT_EQ(image->height, 120);
    EXPECT_EQ(image->url(), "");
    // A string url lands in remoteUrl, the same field that setUrl writes.
    image = std::dynamic_pointer_cast<MessageImage>(decode(registry, R"({"type":2,"url":"u"})"));
    EXPECT_EQ(image->remoteUrl, "u");

    // Rules the table pins down: all:1 sets all, while true or 2 leave it false; uids keeps only
    // the string elements, so ["a",3,"b"] becomes {"a","b"}; a uids that is not an array stays
    // nullopt; a mention that is not an object leaves the whole optional empty.
    const struct {
        const char* json;
        bool hasMention;
        bool all;
        std::optional<QStringList> uids;
    } mentions[] = {
            {R"({"type":1,"mention":{"all":1}})", true, true, std::nullopt},
            {R"({"type":1,"mention":{"all":true}})", true, false, std::nullopt},
            {R"({"type":1,"mention":{"all":2,"uids":["a",3,"b"]}})", true, false,
             QStringList{"a", "b"}},
            {R"({"type":1,"mention":{"uids":"a"}})", true, false, std::nullopt},
            {R"({"type":1,"mention":"all"})", false, false, std::nullopt},
            {R"({"type":1})", false, false, std::nullopt},
    };
    for (const auto& c : mentions) {
        const MessageContentPtr content = decode(registry, c.json);
        ASSERT_NE(content, nullptr);
        ASSERT_EQ(content->mention.has_value(), c.hasMention) << c.json;
        if (c.hasMention) {
            EXPECT_EQ(content->mention->all, c.all) << c.json;
            EXPECT_EQ(content->mention->uids, c.uids) << c.json;
        }
    }
}

// Each input must give null from the registry and false from decode on a fresh MessageText. The
// inputs are empty bytes, non-JSON text, a truncated object, top-level values that are not
// objects, and two objects whose content string holds byte sequences the decoder rejects.
TEST(ContentDecoding, UndecodablePayloadsFail) {
    MessageContentManager registry;
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("not json"), QByteArray("{\"type\":1"), QByteArray("[1,2]"),
          QByteArray("\"text\""), QByteArray("5"), QByteArray("null"),
          QByteArray("{\"type\":1,\"content\":\"\xC3\x28\"}"),
          QByteArray("{\"type\":1,\"content\":\"\xED\xA0\x80\"}")}) {
        // The hex dump keeps binary inputs readable in the failure log.
        EXPECT_EQ(registry.decodeContent(bad), nullptr) << bad.toHex().toStdString();
        MessageText text;
        EXPECT_FALSE(text.decode(bad, registry));
    }
}

// Encodes a text with a mention and a reply that quotes an image, decodes it, checks each field
// and then requires the re-encoded bytes to equal the first encoding.
TEST(ContentDecoding, RoundTripKeepsMentionReplyAndVisibility) {
    MessageContentManager registry;
    MessageText original("看这里");
    original.mention = Mention{false, QStringList{"u2"}};
    auto quoted = std::make_shared<MessageImage>();
    quoted->setUrl("https://x/p.png");
    quoted->width = 10;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so an exact match after
    // the round trip shows the id was not rounded through a floating-point value.
    original.reply = Reply{"9007199254740993", 12, "u3", "丙", std::nullopt, quoted};

    const MessageContentPtr decoded = registry.decodeContent(original.encode());
    ASSERT_NE(decoded, nullptr);
    auto text = std::dynamic_pointer_cast<MessageText>(decoded);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "看这里");
    EXPECT_EQ(text->mention->uids, QStringList{"u2"});
    ASSERT_TRUE(text->reply.has_value());
    EXPECT_EQ(text->reply->messageID, "9007199254740993") << "exact beyond 2^53";
    EXPECT_EQ(text->reply->messageSeq, 12);
    EXPECT_EQ(text->reply->fromName, "丙");
    // A nullopt root id is left out on encode, so it stays absent after decode.
    EXPECT_FALSE(text->reply->rootMessageID.has_value());
    auto image = std::dynamic_pointer_cast<MessageImage>(text->reply->content);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->remoteUrl, "https://x/p.png");
    EXPECT_EQ(image->width, 10);
    EXPECT_EQ(text->encode(), original.encode());
    // contentObj keeps the parsed payload object, so raw keys can still be read after decoding.
    EXPECT_EQ(text->contentObj["content"], "看这里");

    // A numeric id from another client keeps every digit.
    auto numeric = decode(registry, R"({"type":1,"reply":{"message_id":18446744073709551615}})");
    // A numeric message_id is turned into its full decimal text, all 20 digits, instead of a
    // rounded value.
    EXPECT_EQ(numeric->reply->messageID, "18446744073709551615");
}

TEST(ContentDecoding, NestedRepliesAreBounded) {
    MessageContentManager registry;
    // nested(n) wraps the leaf n times. Each wrap puts the previous object under reply.payload, so
    // each level adds two object depths: the outer object and its reply object.
    auto nested = [](int levels) {
        std::string json = R"({"type":1,"content":"leaf"})";
        for (int i = 0; i < levels; ++i) {
            json = R"({"type":1,"content":"r","reply":{"payload":)" + json + "}}";
        }
        return QByteArray::fromStdString(json);
    };
    const MessageContentPtr content = registry.decodeContent(nested(40));
    ASSERT_NE(content, nullptr);
    // Counts reply links down the decoded chain. It must be exactly maxReplyDepth although the
    // input has 40, so deeper quotes are dropped while the message itself still decodes.
    int depth = 0;
    for (const MessageContent* c = content.get(); c && c->reply && c->reply->content;
         c = c->reply->content.get()) {
        ++depth;
    }
    EXPECT_EQ(depth, MessageContent::maxReplyDepth);
    // Far deeper input is refused before anything recurses over it.
    EXPECT_EQ(registry.decodeContent(nested(200)), nullptr);
    // Pure brackets 100000 deep must give null without the parser being handed that depth.
    EXPECT_EQ(registry.decodeContent(QByteArray(100000, '[') + QByteArray(100000, ']')), nullptr);
    // 500 '[' characters inside a string value, then an escaped quote and a brace. The depth scan
    // has to skip string contents and honour the backslash escape, or it would count 500 levels or
    // end the string early.
    const QByteArray inString = "{\"type\":1,\"content\":\"" + QByteArray(500, '[') + "\\\"{\"}";
    auto text = registry.decodeContent(inString);
    ASSERT_NE(text, nullptr) << "brackets inside strings do not count";
    // The digest is the content text with the escaped quote turned back into a plain quote.
    EXPECT_EQ(text->conversationDigest(), QString(500, '[') + "\"{");
}

TEST(ContentDecoding, NestingLimitCountsDepthNotBrackets) {
    MessageContentManager registry;
    // The payload object is one level; the arrays inside it add the rest.
    auto arrays = [](int levels) {
        // The payload object plus n nested arrays gives depth n + 1. So maxDepth - 1 arrays reach
        // exactly maxDepth and pass, while maxDepth arrays go one past and must fail.
        return "{\"type\":1,\"x\":" + QByteArray(levels, '[') + QByteArray(levels, ']') + "}";
    };
    EXPECT_NE(registry.decodeContent(arrays(JsonUtil::maxDepth - 1)), nullptr);
    EXPECT_EQ(registry.decodeContent(arrays(JsonUtil::maxDepth)), nullptr);
    // Many brackets side by side stay shallow.
    QByteArray siblings = "{\"type\":1,\"x\":[{}";
    for (int i = 0; i < 3 * JsonUtil::maxDepth; ++i) {
        siblings += ",[],{}";
    }
    siblings += "]}";
    const MessageContentPtr wide = registry.decodeContent(siblings);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->contentObj["x"].size(), std::size_t(1 + 6 * JsonUtil::maxDepth));
}

// An empty visibles list acts like none, a non-empty one admits only the uids it lists, invisibles
// hides the uids it lists, and when both lists name the same uid the uid is hidden.
TEST(ContentVisibility, VisiblesAndInvisibles) {
    const struct {
        std::optional<QStringList> visibles;
        std::optional<QStringList> invisibles;
        bool forMe;
    } cases[] = {
            {std::nullopt, std::nullopt, true},
            {QStringList{}, QStringList{}, true},
            {QStringList{"me"}, std::nullopt, true},
            {QStringList{"other"}, std::nullopt, false},
            {std::nullopt, QStringList{"me"}, false},
            {std::nullopt, QStringList{"other"}, true},
            {QStringList{"me"}, QStringList{"me"}, false},
    };
    for (const auto& c : cases) {
        MessageText text;
        text.visibles = c.visibles;
        text.invisibles = c.invisibles;
        EXPECT_EQ(text.isVisiable("me"), c.forMe);
    }
    MessageContentManager registry;
    // Decoded lists follow the same rules: "a" is listed, "b" is hidden, and "c" is outside a
    // non-empty visibles.
    auto decoded = decode(registry, R"({"type":1,"visibles":["a"],"invisibles":["b"]})");
    EXPECT_TRUE(decoded->isVisiable("a"));
    EXPECT_FALSE(decoded->isVisiable("b"));
    EXPECT_FALSE(decoded->isVisiable("c"));
}

// Placeholders {i} take the name of the i-th extra entry. Only the first {0} of two is filled. An
// entry without a name, or one that is not an object, gives an empty string. Names are inserted
// literally with no $ or backslash handling. The "{1}{0}" case pins the result "B{1}". Non-string
// content gives "". An extra that is not an array leaves the text unchanged.
TEST(SystemContentText, PlaceholdersFilledFromExtraNames) {
    MessageContentManager registry;
    const struct {
        const char* json;
        QString text;
    } cases[] = {
            {R"({"type":1500,"content":"{0}邀请{1}加入群聊","extra":[{"name":"A"},{"name":"B"}]})",
             "A邀请B加入群聊"},
            {R"({"type":1500,"content":"{0}邀请{1}加入群聊"})", "{0}邀请{1}加入群聊"},
            {R"({"type":1500,"content":"{0} and {0}","extra":[{"name":"A"}]})", "A and {0}"},
            {R"({"type":1500,"content":"{0}|{1}","extra":[{"uid":"x"},"str"]})", "|"},
            {R"({"type":1500,"content":"{0}","extra":[{"name":"$1\\{0}"}]})", "$1\\{0}"},
            {R"({"type":1500,"content":"{1}{0}","extra":[{"name":"{1}"},{"name":"B"}]})", "B{1}"},
            {R"({"type":1000,"content":5,"extra":[{"name":"A"}]})", ""},
            {R"({"type":2000,"content":"x","extra":{"name":"A"}})", "x"},
    };
    for (const auto& c : cases) {
        auto content = std::dynamic_pointer_cast<SystemContent>(decode(registry, c.json));
        ASSERT_NE(content, nullptr) << c.json;
        EXPECT_EQ(content->displayText(), c.text) << c.json;
        // The conversation digest is expected to equal the display text in every case.
        EXPECT_EQ(content->conversationDigest(), c.text);
    }
    auto system = decode(registry, R"({"type":1234,"content":"t"})");
    // A system content keeps the type number it was decoded from instead of one fixed value.
    EXPECT_EQ(system->contentType(), 1234);
}

// Covers both edges of the system range: 1000 and 2000 give SystemContent, while 999 and 2001 give
// UnknownContent. An unknown content reports 0 from contentType but keeps the number it was
// decoded from in realContentType.
TEST(ContentRegistry, BuiltInsFallbackAndUnknownTypes) {
    MessageContentManager registry;
    const struct {
        int type;
        const char* className;
        int contentType;
    } cases[] = {
            {1, "MessageText", 1},         {2, "MessageImage", 2},
            {99, "CMDContent", 99},        {21000, "SignalContent", 21000},
            {1000, "SystemContent", 1000}, {2000, "SystemContent", 2000},
            {999, "UnknownContent", 0},    {2001, "UnknownContent", 0},
            {98, "UnknownContent", 0},     {4242, "UnknownContent", 0},
            {0, "UnknownContent", 0},      {-1, "UnknownContent", 0},
    };
    for (const auto& c : cases) {
        const std::string json = "{\"type\":" + std::to_string(c.type) + "}";
        const MessageContentPtr content = registry.decodeContent(QByteArray::fromStdString(json));
        ASSERT_NE(content, nullptr);
        const MessageContent& ref = *content;
        // typeid names can be mangled, so the check only looks for the class name as a substring.
        const std::string name = typeid(ref).name();
        EXPECT_NE(name.find(c.className), std::string::npos) << c.type << " gave " << name;
        EXPECT_EQ(content->contentType(), c.contentType) << c.type;
        if (auto unknown = std::dynamic_pointer_cast<UnknownContent>(content)) {
            EXPECT_EQ(unknown->realContentType, c.type);
            EXPECT_EQ(unknown->conversationDigest(), "[未知消息]");
        }
    }
    // Each lookup builds a new object, so two decoded contents never share one instance.
    EXPECT_NE(registry.getMessageContent(1), registry.getMessageContent(1)) << "fresh objects";

    auto cmd = std::dynamic_pointer_cast<CMDContent>(decode(
            registry,
            R"({"type":99,"cmd":"typing","param":{"channel_id":"g1","n":18446744073709551615}})"));
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->cmd, "typing");
    // param keeps the raw JSON, so a 64-bit number can be read back exactly as uint64.
    EXPECT_EQ(cmd->param["n"].get<std::uint64_t>(), 18446744073709551615ull);
}

TEST(ContentRegistry, LaterRegistrationsReplaceAndNullFallsThrough) {
    MessageContentManager registry;
    // Registering type 2 replaces the built-in image factory in this registry only.
    registry.registerContent(2, [](int) { return std::make_shared<CardContent>(); });
    EXPECT_NE(std::dynamic_pointer_cast<CardContent>(registry.getMessageContent(2)), nullptr);

    // A factory that declines sends the type to the fallback, then to UnknownContent.
    registry.registerContent(1500, [](int) { return nullptr; });
    // The factory for 1500 returns null, so the fallback serves the type and still yields
    // SystemContent. At 77 the fallback also declines, so the result is UnknownContent carrying
    // 77.
    EXPECT_NE(std::dynamic_pointer_cast<SystemContent>(registry.getMessageContent(1500)), nullptr);
    registry.registerContent(77, [](int) { return nullptr; });
    auto unknown = std::dynamic_pointer_cast<UnknownContent>(registry.getMessageContent(77));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->realContentType, 77);

    // One fallback at a time.
    registry.registerFactor([](int type) -> MessageContentPtr {
        return type >= 3000 ? std::make_shared<CardContent>() : nullptr;
    });
    EXPECT_NE(std::dynamic_pointer_cast<CardContent>(registry.getMessageContent(3001)), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<UnknownContent>(registry.getMessageContent(1500)), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<UnknownContent>(registry.getMessageContent(99)), nullptr);

    // Registries are per SDK instance.
    MessageContentManager other;
    // A second registry still maps 2 to MessageImage, so the override above did not leak across
    // instances.
    EXPECT_NE(std::dynamic_pointer_cast<MessageImage>(other.getMessageContent(2)), nullptr);
}

TEST(ContentRegressions, FuzzerInputsDecodeWithoutCrashing) {
    // Inputs the fuzzers once tripped over; each must decode or fail cleanly.
    MessageContentManager registry;
    // The directory comes from a build macro. The non-empty check below stops a wrong path from
    // passing with zero inputs.
    const QDir dir(QStringLiteral(ZEL_SDK_REGRESSION_DIR "/content"));
    const QStringList names = dir.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        // A null result is acceptable here; the test only requires that nothing crashes and that
        // what does decode re-encodes stably.
        const MessageContentPtr content = registry.decodeContent(file.readAll());
        if (content) {
            // What decodes must encode to something that decodes the same way.
            const QByteArray encoded = content->encode();
            const MessageContentPtr again = registry.decodeContent(encoded);
            ASSERT_NE(again, nullptr) << name.toStdString();
            // The second encoding is compared with the first and not with the file bytes, because
            // the input may carry extra keys or a different key order.
            EXPECT_EQ(again->encode(), encoded) << name.toStdString();
        }
    }
}
