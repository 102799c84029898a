#pragma once

#include <QObject>
#include <QString>

namespace zel::server {

class Services;
class ImServer;
struct RecvItem;

// Demo data: users with passwords, friendships, two groups whose history
// holds every content type, stickers, and a demo account that answers every
// message after a short "typing".
class Demo : public QObject {
    Q_OBJECT
public:
    Demo(Services& services, ImServer& im, QObject* parent = nullptr);

    static constexpr const char* kBotUid = "zel_demo_bot";
    static constexpr const char* kPassword = "zelchat123";

    // Seeds once per data folder; returns the lines telling how to sign in.
    QStringList seed();
    void seedStickers();
    // Generated media of the project's own.
    static QByteArray amrTone(double seconds);
    static QByteArray tinyGif();
    static QByteArray lottie(int variant);
    static QByteArray gzip(const QByteArray& data);

private:
    void onDelivered(const QString& uid, const RecvItem& item);

    Services& m_sv;
};

} // namespace zel::server
