/*
 * Builds a client session for the chat page benchmark with no messaging server. ChatSession owns a
 * temporary storage directory, a ZelSDK and ZelApp registered as the shared instances, and a
 * PictureServer that serves generated avatar PNGs over loopback HTTP. The constructor draws the
 * avatars first, then fills either a generated list or a fixed showcase, caching a ChannelInfo for
 * every channel and for the senders it names. Last, it points the provider's conversation sync at
 * that in-memory list. settle runs the event loop so that picture downloads can finish.
 */
#pragma once

// A client session filled with a conversation list for the chat page's
// benchmark and screenshots: no server, the core's provider answers from
// memory and every channel's information is cached, avatars are local
// pictures already in the shared picture cache.
#include "app/core/StorageService.h"
#include "app/core/ZelApp.h"
#include "app/services/TypingManager.h"
#include "sdk/ZelSDK.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/ConversationManager.h"
#include "sdk/model/MessageText.h"
#include "ui/widgets/ImageLoader.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

namespace zel::bench {

// Serves the avatar pictures over loopback HTTP, as the business server
// would, so they take the same path through the picture cache.
class PictureServer : public QTcpServer {
public:
    // Port 0 lets the system pick a free port; add() reads serverPort(), so URLs carry the real
    // one.
    PictureServer() { listen(QHostAddress::LocalHost, 0); }

    // The key "/name" matches the request path parsed below, and the returned URL points back at
    // this server.
    QString add(const QString& name, const QByteArray& png) {
        m_files.insert(QStringLiteral("/") + name, png);
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(serverPort()).arg(name);
    }

protected:
    void incomingConnection(qintptr handle) override {
        // The socket is parented to the server and deleted once it disconnects.
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // Reads accumulate per socket until the header end arrives, so a request split over
            // several reads is answered once, complete.
            m_buffers[socket] += socket->readAll();
            const QByteArray& request = m_buffers[socket];
            if (!request.contains("\r\n\r\n")) {
                return;
            }
            // "GET /a3.png?v=1 HTTP/1.1" gives "/a3.png?v=1", and the query is cut to "/a3.png".
            // An unknown path yields an empty body, answered as 404 with length 0.
            QByteArray path = request.split(' ').value(1);
            path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
            const QByteArray body = m_files.value(QString::fromLatin1(path));
            const QByteArray head = body.isEmpty()
                                            ? "HTTP/1.1 404 Not Found\r\n"
                                            : "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n";
            socket->write(head + "Content-Length: " + QByteArray::number(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body);
            // Every response closes the connection, matching "Connection: close", and the buffer
            // entry is dropped at once.
            socket->disconnectFromHost();
            m_buffers.remove(socket);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    QHash<QString, QByteArray> m_files;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

class ChatSession {
public:
    // m_storage is built from m_dir.path(), which relies on m_dir being declared before m_storage.
    explicit ChatSession(int conversations, bool showcase = false)
        : m_storage(m_dir.path(), SecretStore::Backend::FileOnly) {
        m_storage.setItem(QStringLiteral("server/origin"), QStringLiteral("http://127.0.0.1:9"));
        sdk = std::make_unique<ZelSDK>();
        ZelSDK::setShared(sdk.get());
        app = std::make_unique<ZelApp>(*sdk, m_storage);
        ZelApp::setShared(app.get());
        app->loginInfo().uid = QStringLiteral("me");
        app->loginInfo().token = QStringLiteral("token");
        sdk->config().uid = QStringLiteral("me");
        makeAvatars();
        if (showcase) {
            fillShowcase();
        } else {
            fill(conversations);
        }
        // Every sync request gets the current list, whatever its JSON holds.
        sdk->config().provider.syncConversationsCallback =
                [this](const Json&, Completion<QList<RecentConversationPtr>> done) { done(list); };
    }

    // app was built on *sdk, so it goes first, and each shared pointer is cleared before its
    // object is destroyed.
    ~ChatSession() {
        ZelApp::setShared(nullptr);
        app.reset();
        ZelSDK::setShared(nullptr);
        sdk.reset();
    }

    std::unique_ptr<ZelSDK> sdk;
    std::unique_ptr<ZelApp> app;
    QList<RecentConversationPtr> list;

    // Runs the event loop for a while (pictures arriving).
    static void settle(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // m_seq gives each message a unique clientMsgNo ("c1", "c2", …) and a matching messageSeq.
    MessagePtr text(const Channel& channel, const QString& body, const QString& from,
                    std::int64_t timestamp) {
        MessagePtr m = ZelSDK::newMessage();
        m->channel = channel;
        m->fromUID = from;
        m->clientMsgNo = QStringLiteral("c%1").arg(++m_seq);
        m->messageSeq = m_seq;
        m->timestamp = timestamp;
        auto content = ZelSDK::newMessageText(body);
        content->contentObj = Json{{"type", 1}, {"content", body.toStdString()}};
        m->content = content;
        return m;
    }

    // Avatars wrap by index: with eight pictures, avatar 10 uses a2.png. m_avatars must be filled
    // first or the modulo divides by zero, which is why the constructor calls makeAvatars before
    // filling.
    ChannelInfoPtr info(const Channel& channel, const QString& title, int avatar) {
        auto info = std::make_shared<ChannelInfo>();
        info->channel = channel;
        info->title = title;
        info->logo = m_avatars.value(avatar % m_avatars.size());
        info->orgData = Json{{"displayName", title.toStdString()}};
        sdk->channelManager().setChannleInfoForCache(info);
        return info;
    }

private:
    // Soft two-tone portraits, loaded once into the shared picture cache.
    void makeAvatars() {
        // Eight tone pairs give eight pictures, a0.png to a7.png.
        const QList<std::pair<QColor, QColor>> tones = {
                {QColor(0x7F, 0xB2, 0xFF), QColor(0x3D, 0x6F, 0xE0)},
                {QColor(0xFF, 0xB3, 0x8A), QColor(0xE8, 0x6A, 0x4A)},
                {QColor(0x8C, 0xE0, 0xB8), QColor(0x2E, 0xA8, 0x78)},
                {QColor(0xC9, 0xA7, 0xF5), QColor(0x83, 0x5C, 0xD6)},
                {QColor(0xFF, 0xDB, 0x7A), QColor(0xE8, 0xA6, 0x1C)},
                {QColor(0x8F, 0xD8, 0xE8), QColor(0x2B, 0x9C, 0xB8)},
                {QColor(0xF5, 0xA3, 0xC7), QColor(0xD6, 0x4F, 0x8E)},
                {QColor(0xB5, 0xC4, 0xD6), QColor(0x5E, 0x74, 0x8F)},
        };
        for (int i = 0; i < tones.size(); ++i) {
            // A diagonal gradient from the first tone to the second, with a translucent white head
            // and shoulders; the shoulder ellipse runs past the bottom edge and is clipped.
            QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            QLinearGradient g(0, 0, 96, 96);
            g.setColorAt(0, tones[i].first);
            g.setColorAt(1, tones[i].second);
            p.fillRect(image.rect(), g);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 220));
            p.drawEllipse(QPointF(48, 38), 17, 17);
            p.drawEllipse(QRectF(18, 60, 60, 56));
            p.end();
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            // m_avatars[i] holds the URL of ai.png, so avatar numbers index it directly.
            m_avatars << m_pictures.add(QStringLiteral("a%1.png").arg(i), png);
        }
    }

    // Seed 7 makes the list the same on every run. Channels follow fixed periods: every 5th is a
    // group, every 3rd has 0 to 29 unread, every 50th is pinned, every 17th has a draft, every
    // 11th is muted and every 7th is online. Example: i = 0 is all of these at once. Timestamps
    // fall within the last 400 days.
    void fill(int count) {
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        QRandomGenerator rng(7);
        for (int i = 0; i < count; ++i) {
            const bool group = i % 5 == 0;
            const Channel channel(QStringLiteral("c%1").arg(i),
                                  group ? ChannelTypeGroup : ChannelTypePerson);
            auto c = std::make_shared<RecentConversation>();
            c->channel = channel;
            c->timestamp = now - std::int64_t(rng.bounded(400 * 24 * 3600));
            c->unread = i % 3 == 0 ? int(rng.bounded(30)) : 0;
            c->extra = Json{{"top", i % 50 == 0 ? 1 : 0}};
            // In a group the last sender is one of 97 members, and its person info is cached below
            // so its name resolves; in a person chat the sender is the peer.
            const QString from = group ? QStringLiteral("m%1").arg(i % 97) : channel.channelID;
            c->lastMessage = text(channel, QStringLiteral("第 %1 条消息：今晚一起吃饭吗？").arg(i),
                                  from, c->timestamp);
            if (i % 17 == 0) {
                c->remoteExtra()->draft = QStringLiteral("还没写完的话");
            }
            ChannelInfoPtr channelInfo = info(channel, QStringLiteral("会话 %1").arg(i), i);
            channelInfo->mute = i % 11 == 0;
            channelInfo->top = i % 50 == 0;
            channelInfo->online = i % 7 == 0;
            if (group) {
                info(Channel(from, ChannelTypePerson), QStringLiteral("成员%1").arg(i % 97), i);
            }
            list.append(c);
        }
    }

    // A small, varied list for screenshots.
    void fillShowcase() {
        // Fixed rows with given ages and states; the senders named in them get person info first,
        // and each row's avatar follows its position.
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        struct Row {
            const char* id;
            bool group;
            const char* title;
            const char* body;
            const char* from;
            std::int64_t ago;
            int unread;
            bool top;
            bool mute;
            int online; // -1 offline, 0 online, else seconds since going offline
            const char* draft;
        };
        const Row rows[] = {
                {"product", true, "产品设计小组", "下午三点评审新版首页，记得带原型", "lin", 120, 3,
                 true, false, -1, ""},
                {"lin", false, "林晓雨", "好的，我晚点把文件发你", "lin", 300, 1, false, false, 0,
                 ""},
                {"chen", false, "陈思远", "周末一起去爬山吗？", "chen", 2400, 0, false, false, 45,
                 "可以呀，几点"},
                {"family", true, "相亲相爱一家人", "[图片]", "mom", 6 * 3600, 12, false, true, -1,
                 ""},
                {"zhao", false, "赵明", "收到，谢谢！", "me", 26 * 3600, 0, false, false, 1500, ""},
                {"ops", true, "运维值班群", "已经恢复，正在观察", "wang", 3 * 86400, 0, false, true,
                 -1, ""},
                {"sun", false, "孙悦", "那我们明天见 👋", "sun", 5 * 86400, 0, false, false, -1, ""},
                {"book", true, "读书会", "这周读《百年孤独》第三章", "sun", 9 * 86400, 0, false,
                 false, -1, ""},
                {"wu", false, "吴桐", "发票已经开好了", "wu", 40 * 86400, 0, false, false, -1, ""},
        };
        info(Channel("lin", ChannelTypePerson), QStringLiteral("林晓雨"), 1);
        info(Channel("mom", ChannelTypePerson), QStringLiteral("妈妈"), 6);
        info(Channel("wang", ChannelTypePerson), QStringLiteral("王工"), 7);
        info(Channel("sun", ChannelTypePerson), QStringLiteral("孙悦"), 4);
        int index = 0;
        for (const Row& r : rows) {
            const Channel channel(QString::fromUtf8(r.id),
                                  r.group ? ChannelTypeGroup : ChannelTypePerson);
            auto c = std::make_shared<RecentConversation>();
            c->channel = channel;
            c->timestamp = now - r.ago;
            c->unread = r.unread;
            c->extra = Json{{"top", r.top ? 1 : 0}};
            c->lastMessage = text(channel, QString::fromUtf8(r.body), QString::fromUtf8(r.from),
                                  c->timestamp);
            c->remoteExtra()->draft = QString::fromUtf8(r.draft);
            ChannelInfoPtr channelInfo = info(channel, QString::fromUtf8(r.title), index++);
            channelInfo->top = r.top;
            channelInfo->mute = r.mute;
            // online 0 means online; a positive value sets lastOffline that many seconds before
            // now; -1 sets neither.
            channelInfo->online = r.online == 0;
            channelInfo->lastOffline = r.online > 0 ? now - r.online : 0;
            // Only this row carries an identity icon and its size.
            if (QByteArray(r.id) == "zhao") {
                channelInfo->orgData["identityIcon"] = "./identity_icon/official.png";
                channelInfo->orgData["identitySize"] = Json{{"width", "18px"}, {"height", "18px"}};
            }
            list.append(c);
        }
        // The @-mention reminder goes on the first row, the product group.
        auto mention = std::make_shared<Reminder>();
        mention->channel = Channel("product", ChannelTypeGroup);
        mention->text = QStringLiteral("[有人@我]");
        list[0]->setReminders({mention});
        // Sets a one-hour typing interval (3600 × 1000 ms) before wang is marked as typing in the
        // ops group.
        app->typingManager().setInterval(3600 * 1000);
        app->typingManager().addTyping(Channel("ops", ChannelTypeGroup), QStringLiteral("wang"),
                                       QStringLiteral("王工"));
    }

    QTemporaryDir m_dir;
    StorageService m_storage;
    PictureServer m_pictures;
    QStringList m_avatars;
    int m_seq = 0;
};

} // namespace zel::bench
