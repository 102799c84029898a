/*
 * Seeds demo data and plays one demo account. seed() fills an empty store through the shared
 * Services: the sticker set, five accounts that are all friends with each other, and two groups
 * and one person chat whose history is posted through the dispatcher like real sends. The helpers
 * make the media those messages point to: PNGs drawn with QPainter, an AMR tone, a GIF, Lottie
 * JSON optionally gzipped, and a bundled video clip. The constructor registers onDelivered() as
 * the IM server's observer, so every delivery passes through it and the bot answers person
 * messages on timers.
 */
#include "Demo.h"

#include "Avatar.h"
#include "Crypto.h"
#include "ImServer.h"
#include "ServerLog.h"
#include "Services.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSqlQuery>
#include <QTimer>

#include <cmath>
#include <opencore-amrnb/interf_enc.h>
#include <stdexcept>
#include <zlib.h>

// The resources live in a static library: pull them in explicitly.
static void initServerResources() {
    Q_INIT_RESOURCE(server);
}

namespace zel::server {

namespace {
// Converts to a UTF-8 std::string for the Json builders, which take std::string rather than
// QString.
std::string s(const QString& v) {
    return v.toStdString();
}

// One seeded account; the uid is fixed so seed() can tell by lookup whether seeding already ran.
struct DemoUser {
    const char* uid;
    const char* phone;
    const char* name;
    int sex;
};
// The order matters: kUsers[0] is the marker that seed() checks, and indexes 0 to 3 become alice,
// bob, carol and dave.
const DemoUser kUsers[] = {
        {"zel_demo_alice", "13800000001", "Alice 艾丽丝", 0},
        {"zel_demo_bob", "13800000002", "Bob 鲍勃", 1},
        {"zel_demo_carol", "13800000003", "Carol 卡罗尔", 0},
        {"zel_demo_dave", "13800000004", "Dave 大卫", 1},
        {Demo::kBotUid, "13800000099", "Zel助手", 0},
};

// Length of the demo clip; server/resources/make-demo-video.sh makes it this long.
constexpr int kDemoVideoSeconds = 3;

// Reads a file compiled into the ":/zelserver/" resource prefix. A missing file throws, and the
// exception propagates out of seed().
QByteArray resource(const QString& name) {
    QFile f(QStringLiteral(":/zelserver/") + name);
    if (!f.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("missing resource " + name.toStdString());
    }
    return f.readAll();
}

// The text is white and centred, with a pixel size of one sixth of the height. For example, a
// 400-pixel-high picture gets a 66-pixel font. The result is the PNG file bytes, not raw pixels.
QByteArray pngPicture(int w, int h, QColor color, const QString& label) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(color);
    QPainter p(&img);
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(h / 6);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, label);
    p.end();
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}
} // namespace

// initServerResources() runs before anything can call resource(), so the static library's files
// are registered first.
Demo::Demo(Services& services, ImServer& im, QObject* parent)
    : QObject(parent)
    , m_sv(services) {
    initServerResources();
    im.setObserver([this](const QString& uid, const RecvItem& item) { onDelivered(uid, item); });
}

QByteArray Demo::amrTone(double seconds) {
    void* enc = Encoder_Interface_init(0);
    QByteArray out("#!AMR\n");
    int frames = static_cast<int>(seconds * 50);
    short pcm[160];
    unsigned char buf[64];
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < 160; ++i) {
            double t = (f * 160 + i) / 8000.0;
            double env = std::sin(M_PI * t / seconds);
            pcm[i] = static_cast<short>(8000 * env * std::sin(2 * M_PI * (440 + 220 * t) * t));
        }
        int n = Encoder_Interface_Encode(enc, MR122, pcm, buf, 0);
        out.append(reinterpret_cast<const char*>(buf), n);
    }
    Encoder_Interface_exit(enc);
    return out;
}

// The bytes are returned as a complete GIF file that callers store directly.
QByteArray Demo::tinyGif() {
    // Two frames of 2x2 pixels, blue and orange, looping.
    static const unsigned char kGif[] = {
            'G',  'I',  'F',  '8',  '9',  'a',  2,    0,    2,    0,   0x80, 0,   0,    0x33,
            0x70, 0xFF, 0xFF, 0x8F, 0x1F, // palette
            0x21, 0xFF, 0x0B, 'N',  'E',  'T',  'S',  'C',  'A',  'P', 'E',  '2', '.',  '0',
            3,    1,    0,    0,    0,    0x21, 0xF9, 4,    0,    50,  0,    0,   0, // 0.5 s
            0x2C, 0,    0,    0,    0,    2,    0,    2,    0,    0,   2,    2,   0x44, 0x01,
            0, // frame 1: colour 0
            0x21, 0xF9, 4,    0,    50,   0,    0,    0,    0x2C, 0,   0,    0,   0,    2,
            0,    2,    0,    0,    2,    3,    0x4C, 0x54, 0x00, 0, // frame 2: colour 1
            0x3B};
    return QByteArray(reinterpret_cast<const char*>(kGif), sizeof(kGif));
}

// variant % 3 picks the fill colour and an odd variant draws an ellipse instead of a rounded
// square. For example, 0 gives the first colour on a square, 1 the second on a circle, and 2 the
// third on a square. The animation runs 60 frames at 30 fps, which is 2 seconds. It rotates from 0
// to 360 degrees and scales 80 to 120 to 80 percent, so the loop ends where it started.
QByteArray Demo::lottie(int variant) {
    static const double kColors[][3] = {{0.2, 0.44, 1.0}, {1.0, 0.56, 0.12}, {0.0, 0.71, 0.47}};
    const double* c = kColors[variant % 3];
    bool round = variant % 2 == 1;
    Json shape = round ? Json{{"ty", "el"},
                              {"d", 1},
                              {"s", {{"a", 0}, {"k", {90, 90}}}},
                              {"p", {{"a", 0}, {"k", {0, 0}}}}}
                       : Json{{"ty", "rc"},
                              {"d", 1},
                              {"s", {{"a", 0}, {"k", {80, 80}}}},
                              {"p", {{"a", 0}, {"k", {0, 0}}}},
                              {"r", {{"a", 0}, {"k", 12}}}};
    // The one layer centres the shape at (100,100) on the 200x200 canvas. Its "a":1 properties
    // carry keyframe arrays and its "a":0 properties carry static values.
    Json layer{
            {"ddd", 0},
            {"ind", 1},
            {"ty", 4},
            {"nm", "shape"},
            {"sr", 1},
            {"ks",
             {{"o", {{"a", 0}, {"k", 100}}},
              {"r",
               {{"a", 1}, {"k", Json::array({{{"t", 0}, {"s", {0}}}, {{"t", 60}, {"s", {360}}}})}}},
              {"p", {{"a", 0}, {"k", {100, 100, 0}}}},
              {"a", {{"a", 0}, {"k", {0, 0, 0}}}},
              {"s",
               {{"a", 1},
                {"k", Json::array({{{"t", 0}, {"s", {80, 80, 100}}},
                                   {{"t", 30}, {"s", {120, 120, 100}}},
                                   {{"t", 60}, {"s", {80, 80, 100}}}})}}}}},
            {"ao", 0},
            {"shapes",
             Json::array({{{"ty", "gr"},
                           {"it", Json::array({shape,
                                               {{"ty", "fl"},
                                                {"c", {{"a", 0}, {"k", {c[0], c[1], c[2], 1}}}},
                                                {"o", {{"a", 0}, {"k", 100}}}},
                                               {{"ty", "tr"},
                                                {"p", {{"a", 0}, {"k", {0, 0}}}},
                                                {"a", {{"a", 0}, {"k", {0, 0}}}},
                                                {"s", {{"a", 0}, {"k", {100, 100}}}},
                                                {"r", {{"a", 0}, {"k", 0}}},
                                                {"o", {{"a", 0}, {"k", 100}}}}})}}})},
            {"ip", 0},
            {"op", 60},
            {"st", 0},
            {"bm", 0}};
    // The top-level object declares the same 0 to 60 frame range and the 200x200 size that
    // seedStickers() records in the table.
    Json anim{{"v", "5.7.4"},
              {"fr", 30},
              {"ip", 0},
              {"op", 60},
              {"w", 200},
              {"h", 200},
              {"nm", "zel sticker"},
              {"ddd", 0},
              {"assets", Json::array()},
              {"layers", Json::array({layer})}};
    return json::dump(anim);
}

// A window-bits value of 16 + MAX_WBITS makes zlib write a gzip header and trailer instead of a
// raw zlib stream. The output buffer is sized to deflateBound plus slack, so one deflate(Z_FINISH)
// call can complete the stream. total_out then trims the buffer to the real length.
QByteArray Demo::gzip(const QByteArray& data) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<int>(deflateBound(&zs, data.size())) + 32, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(static_cast<int>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Stops if any category row exists, so repeated starts never duplicate the set. The cover file is
// stored before write() opens the grouped transaction for the inserts.
void Demo::seedStickers() {
    auto& db = m_sv.ctx.db;
    if (db.scalar("SELECT 1 FROM sticker_categories LIMIT 1").isValid()) {
        return;
    }
    QString cover =
            m_sv.files.store("sticker", "png", pngPicture(64, 64, QColor(0x33, 0x70, 0xFF), "Zel"));
    db.write();
    db.exec("INSERT INTO sticker_categories(category, title, cover, sort_num) VALUES(?,?,?,?)",
            {QStringLiteral("zel_shapes"), QStringLiteral("小方块"), cover, 1});
    // Three stickers, variants 0 to 2. Only the third is stored gzipped with format "gzip", so
    // clients see both encodings. sort_num follows the loop index.
    for (int i = 0; i < 3; ++i) {
        bool gz = i == 2;
        QByteArray anim = lottie(i);
        QString path = gz ? m_sv.files.store("sticker", "gz", gzip(anim))
                          : m_sv.files.store("sticker", "json", anim);
        db.exec("INSERT INTO stickers(category, title, path, placeholder, format, width, height, "
                "sort_num) VALUES(?,?,?,?,?,?,?,?)",
                {QStringLiteral("zel_shapes"), QStringLiteral("形状%1").arg(i + 1), path, QString(),
                 gz ? QStringLiteral("gzip") : QStringLiteral("lottie"), 200, 200, i});
    }
}

// Always calls seedStickers() and always returns the sign-in lines. Users, friendships, groups and
// history are created only when the first demo account is absent.
QStringList Demo::seed() {
    QStringList lines;
    seedStickers();
    bool fresh = !m_sv.users.exists(kUsers[0].uid);
    if (fresh) {
        // The final argument is 1 only for the bot's uid and 0 for everyone else.
        for (const auto& u : kUsers) {
            m_sv.users.create(u.phone, kPassword, QString::fromUtf8(u.name), u.sex, u.uid,
                              QString(), QString::fromLatin1(u.uid) == kBotUid ? 1 : 0);
        }
        // Comparing uids keeps each unordered pair once and skips self-pairs, so five users make
        // 10 friendships.
        for (const auto& a : kUsers) {
            for (const auto& b : kUsers) {
                if (QString::fromLatin1(a.uid) < QString::fromLatin1(b.uid)) {
                    m_sv.contacts.makeFriends(a.uid, b.uid, QStringLiteral("通过搜索添加"),
                                              QStringLiteral("通过搜索添加"));
                }
            }
        }
        const QString alice = kUsers[0].uid, bob = kUsers[1].uid, carol = kUsers[2].uid,
                      dave = kUsers[3].uid;
        // Sends as a trusted request with a fresh random client number. The dispatcher's result is
        // returned so later messages can quote its messageId and messageSeq. Channel type 2 is a
        // group and type 1 is a person chat.
        auto say = [this](const QString& from, const QString& channel, int type,
                          const Json& payload) {
            SendRequest r;
            r.fromUid = from;
            r.channelId = channel;
            r.channelType = type;
            r.clientMsgNo = crypto::randomHex(32);
            r.trusted = true;
            r.payload = json::dump(payload);
            return m_sv.dispatcher.send(r);
        };
        // Bob becomes a manager so the group shows a role besides owner and member.
        QString g1 = m_sv.groups.create(alice, QStringLiteral("Zel 产品讨论组"), {});
        m_sv.groups.addMembers(g1, alice, {bob, carol, dave, QString::fromLatin1(kBotUid)});
        m_sv.groups.setRole(g1, bob, RoleManager);
        m_sv.dispatcher.systemMessage(g1, 1002, alice,
                                      QStringLiteral("{0}邀请{1}、{2}、{3}、{4}加入了群聊"),
                                      Json::array({{{"uid", s(alice)}, {"name", "Alice 艾丽丝"}},
                                                   {{"uid", s(bob)}, {"name", "Bob 鲍勃"}},
                                                   {{"uid", s(carol)}, {"name", "Carol 卡罗尔"}},
                                                   {{"uid", s(dave)}, {"name", "Dave 大卫"}},
                                                   {{"uid", kBotUid}, {"name", "Zel助手"}}}));
        say(alice, g1, 2, {{"content", "大家好 😀 欢迎来到产品讨论组！"}, {"type", 1}});
        // The result is kept because the next message quotes it as a reply, copying its id, seq,
        // sender and payload.
        auto first = say(bob, g1, 2,
                         {{"content", "@Alice 艾丽丝 新版本什么时候发布？"},
                          {"type", 1},
                          {"mention", {{"uids", Json::array({s(alice)})}}}});
        say(alice, g1, 2,
            {{"content", "下周一 👍"},
             {"type", 1},
             {"reply",
              {{"message_id", std::to_string(first.messageId)},
               {"message_seq", first.messageSeq},
               {"from_uid", s(bob)},
               {"from_name", "Bob 鲍勃"},
               {"payload", {{"content", "@Alice 艾丽丝 新版本什么时候发布？"}, {"type", 1}}}}}});
        say(carol, g1, 2,
            {{"content", "@所有人 下午三点开会"}, {"type", 1}, {"mention", {{"all", 1}}}});
        QString pic = m_sv.files.store("chat", "png",
                                       pngPicture(640, 400, QColor(0x33, 0x70, 0xFF), "Zel Demo"));
        say(dave, g1, 2, {{"url", s(pic)}, {"width", 640}, {"height", 400}, {"type", 2}});
        QString gif = m_sv.files.store("chat", "gif", tinyGif());
        say(bob, g1, 2, {{"url", s(gif)}, {"width", 120}, {"height", 120}, {"type", 3}});
        QByteArray wave;
        // This builds 40 waveform bytes between 10 and 99. For example, i = 0, 1, 2 and 3 give 10,
        // 47, 84 and 31.
        for (int i = 0; i < 40; ++i) {
            wave.append(static_cast<char>(10 + (i * 37) % 90));
        }
        QString voice = m_sv.files.store("chat", "amr", amrTone(2.0));
        say(carol, g1, 2,
            {{"url", s(voice)},
             {"timeTrad", 2},
             {"waveform", wave.toBase64().toStdString()},
             {"type", 4}});
        // The project's own clip; its cover is the clip's first frame.
        QByteArray clip = resource(QStringLiteral("demo-video.webm"));
        // The cover's pixel size is read from the image itself, so the message's width and height
        // match the bundled picture.
        QByteArray clipCover = resource(QStringLiteral("demo-video-cover.png"));
        QSize clipSize = QImage::fromData(clipCover).size();
        QString video = m_sv.files.store("chat", "webm", clip);
        QString cover = m_sv.files.store("chat", "png", clipCover);
        say(dave, g1, 2,
            {{"url", s(video)},
             {"cover", s(cover)},
             {"size", clip.size()},
             {"width", clipSize.width()},
             {"height", clipSize.height()},
             {"second", kDemoVideoSeconds},
             {"type", 5}});
        QString map = m_sv.files.store("chat", "png",
                                       pngPicture(500, 200, QColor(0xF7, 0xBA, 0x1E), "Map"));
        say(alice, g1, 2,
            {{"lng", 116.397},
             {"lat", 39.909},
             {"title", "天安门广场"},
             {"address", "北京市东城区"},
             {"img", s(map)},
             {"type", 6}});
        say(bob, g1, 2,
            {{"name", "Dave 大卫"},
             {"uid", s(dave)},
             {"vercode", s(m_sv.directory.vercode(dave, VercodeSource::Card))},
             {"avatar", ""},
             {"type", 7}});
        // The exec() query object is cached and shared per SQL text. The rows are copied out and
        // the query finished before say() runs any other statement.
        QSqlQuery& sq = m_sv.ctx.db.exec("SELECT path, category FROM stickers ORDER BY id LIMIT 2");
        std::vector<std::pair<QString, QString>> stickers;
        while (sq.next()) {
            stickers.emplace_back(sq.value(0).toString(), sq.value(1).toString());
        }
        sq.finish();
        for (const auto& [path, cat] : stickers) {
            say(carol, g1, 2,
                {{"url", s(path)},
                 {"category", s(cat)},
                 {"placeholder", ""},
                 {"format", "lottie"},
                 {"type", 12}});
        }
        say(dave, g1, 2, {{"from_uid", s(dave)}, {"from_name", "Dave 大卫"}, {"type", 1014}});
        // Sends a message and then revokes it through Messages, so the history contains a revoked
        // entry.
        auto oops = say(bob, g1, 2, {{"content", "这条消息发错了"}, {"type", 1}});
        if (auto m = m_sv.messages.find(oops.messageId)) {
            m_sv.messages.revoke(*m, bob);
        }
        m_sv.groups.updateNotice(g1, QStringLiteral("请大家文明发言 🙂"));
        m_sv.dispatcher.systemMessage(g1, 1005, alice, QStringLiteral("{0}更新了群公告"),
                                      Json::array({{{"uid", s(alice)}, {"name", "Alice 艾丽丝"}}}));

        // The second group shows removal and ownership transfer. Carol is removed after speaking,
        // then Alice becomes owner and Bob drops to a normal member.
        QString g2 = m_sv.groups.create(bob, QStringLiteral("周末羽毛球"), {});
        m_sv.groups.addMembers(g2, bob, {alice, carol});
        m_sv.dispatcher.systemMessage(g2, 1002, bob, QStringLiteral("{0}邀请{1}、{2}加入了群聊"),
                                      Json::array({{{"uid", s(bob)}, {"name", "Bob 鲍勃"}},
                                                   {{"uid", s(alice)}, {"name", "Alice 艾丽丝"}},
                                                   {{"uid", s(carol)}, {"name", "Carol 卡罗尔"}}}));
        say(bob, g2, 2, {{"content", "周六上午九点，老地方 🏸"}, {"type", 1}});
        say(carol, g2, 2, {{"content", "+1"}, {"type", 1}});
        m_sv.groups.removeMembers(g2, {carol});
        m_sv.dispatcher.systemMessage(g2, 1003, bob, QStringLiteral("{0}将{1}移出了群聊"),
                                      Json::array({{{"uid", s(bob)}, {"name", "Bob 鲍勃"}},
                                                   {{"uid", s(carol)}, {"name", "Carol 卡罗尔"}}}));
        m_sv.groups.setRole(g2, alice, RoleOwner);
        m_sv.groups.setRole(g2, bob, RoleNormal);
        m_sv.dispatcher.systemMessage(g2, 1008, bob, QStringLiteral("{0}已成为新群主"),
                                      Json::array({{{"uid", s(alice)}, {"name", "Alice 艾丽丝"}}}));

        // A merge-forward of the first group's opening lines, in a person chat.
        Json msgs = Json::array();
        Json users = Json::array();
        // Each returned message goes in with its parsed payload; a payload that does not parse
        // becomes an empty object. The sender's current name is added to the users list that type
        // 11 carries.
        for (const auto& m : m_sv.messages.page(g1, 2, 0, 0, 3, PullMode::Up, 1)) {
            auto payload = json::parse(m.payload).value_or(Json::object());
            msgs.push_back({{"message_id", std::to_string(m.messageId)},
                            {"from_uid", s(m.fromUid)},
                            {"timestamp", m.timestamp},
                            {"payload", payload}});
            users.push_back({{"uid", s(m.fromUid)}, {"name", s(m_sv.users.name(m.fromUid))}});
        }
        say(bob, alice, 1, {{"content", "Alice，看看这个讨论 👇"}, {"type", 1}});
        say(bob, alice, 1, {{"channel_type", 2}, {"users", users}, {"msgs", msgs}, {"type", 11}});
        say(QString::fromLatin1(kBotUid), alice, 1,
            {{"content", "你好，我是Zel助手，给我发消息试试吧！"}, {"type", 1}});
    }
    // This runs even when nothing was seeded, so every start prints how to sign in.
    lines << QStringLiteral("demo accounts (password %1):").arg(kPassword);
    for (const auto& u : kUsers) {
        lines << QStringLiteral("  %1  %2")
                         .arg(QString::fromLatin1(u.phone), QString::fromUtf8(u.name));
    }
    return lines;
}

// Only reacts when the bot is the receiver of a person-chat message sent by someone else. Messages
// whose payload does not parse, or whose type is 99, are ignored.
void Demo::onDelivered(const QString& uid, const RecvItem& item) {
    if (uid != QLatin1String(kBotUid) || item.fromUid == QLatin1String(kBotUid) ||
        item.channelType != 1) {
        return;
    }
    auto payload = json::parse(item.payload);
    if (!payload || json::num(*payload, "type") == 99) {
        return;
    }
    QString to = item.fromUid;
    // Messages without a "content" field are echoed as the placeholder text.
    QString digest = json::qstr(*payload, "content", QStringLiteral("[消息]"));
    // Both replies run later on the event loop, parented to this object, so they are dropped if
    // Demo is destroyed first. Each opens its own Scope and commits it, so a failure undoes only
    // that reply's writes.
    QTimer::singleShot(0, this, [this, to] {
        Database::Scope unit(m_sv.ctx.db);
        m_sv.dispatcher.command(to, QStringLiteral("typing"),
                                Json{{"channel_id", kBotUid},
                                     {"channel_type", 1},
                                     {"from_uid", kBotUid},
                                     {"from_name", "Zel助手"}},
                                kBotUid, 1, kBotUid);
        unit.commit();
    });
    // The answer arrives demoTypingMs after the typing indicator. The echoed text is cut to 200
    // characters. Any exception is logged and the uncommitted Scope is left to its destructor.
    QTimer::singleShot(m_sv.ctx.config.demoTypingMs, this, [this, to, digest] {
        try {
            Database::Scope unit(m_sv.ctx.db);
            SendRequest r;
            r.fromUid = kBotUid;
            r.channelId = to;
            r.channelType = 1;
            r.clientMsgNo = crypto::randomHex(32);
            r.trusted = true;
            r.payload = json::dump(
                    Json{{"content", s(QStringLiteral("收到：") + digest.left(200))}, {"type", 1}});
            m_sv.dispatcher.send(r);
            unit.commit();
        } catch (const std::exception& e) {
            qCWarning(zelServer) << "demo answer failed:" << e.what();
        }
    });
}

} // namespace zel::server
