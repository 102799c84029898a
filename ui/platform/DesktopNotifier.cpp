/*
 * Shows desktop notifications through the freedesktop service over a private D-Bus connection when
 * one connects at construction, and through a tray icon otherwise. On the bus, Notify is sent
 * asynchronously. The reply's id is recorded in m_shown, with its action and a single-shot close
 * timer, and in m_byTag, so a later notification with the same tag replaces it. The service's
 * ActionInvoked and NotificationClosed signals arrive in activated and closedByService. Every
 * removal goes through forget, which keeps both hashes in step.
 */
#include "ui/platform/DesktopNotifier.h"

#include "assets/AssetStore.h"
#include "ui/UiLog.h"
#include "ui/widgets/ImageLoader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#ifdef ZEL_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace zel {

namespace {

#ifdef ZEL_HAVE_DBUS
constexpr auto kService = "org.freedesktop.Notifications";
constexpr auto kPath = "/org/freedesktop/Notifications";
constexpr auto kInterface = "org.freedesktop.Notifications";
#endif

QString cacheDir() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Falls back to the temp directory when no cache location is known. The directory is created
    // on every call.
    if (dir.isEmpty()) {
        dir = QDir::tempPath();
    }
    dir += QStringLiteral("/notify");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

DesktopNotifier::DesktopNotifier(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options)) {
#ifdef ZEL_HAVE_DBUS
    // A uniquely named connection, so each notifier has its own. The destructor disconnects it by
    // this name.
    m_connectionName = QStringLiteral("zel-notify-") + QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection bus =
            m_options.busAddress.isEmpty()
                    ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)
                    : QDBusConnection::connectToBus(m_options.busAddress, m_connectionName);
    // Decided once: a connected bus counts even if no notification service answers there. Failed
    // calls are then only logged.
    m_bus = bus.isConnected();
    if (m_bus) {
        // The slots take uint to match the signal arguments on the bus.
        bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                    QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                    QString::fromLatin1(kInterface), QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
    }
#endif
}

DesktopNotifier::~DesktopNotifier() {
#ifdef ZEL_HAVE_DBUS
    QDBusConnection::disconnectFromBus(m_connectionName);
#endif
}

bool DesktopNotifier::available() const {
    if (m_bus) {
        return true;
    }
    // Without a bus, this needs a tray that can show messages.
    return QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages();
}

quint32 DesktopNotifier::shownId(const QString& tag) const {
    // 0 when no notification with that tag is on screen.
    return m_byTag.value(tag, 0);
}

void DesktopNotifier::show(const DesktopNotification& notification) {
    if (m_bus) {
        showOnBus(notification);
        return;
    }
    showInTray(notification);
}

QString DesktopNotifier::iconPath(const QString& url) {
    // The service reads local files only: the avatar when it is loaded
    // already (and loaded for next time otherwise), else the product logo.
    const QImage avatar = ImageLoader::instance().cached(url);
    if (!avatar.isNull()) {
        // The file name is the SHA-1 hex of the URL, so each URL maps to one file, written once.
        const QString name = QString::fromLatin1(
                QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex());
        const QString path = cacheDir() + QLatin1Char('/') + name + QStringLiteral(".png");
        // If saving fails, the logo is used instead.
        if (QFile::exists(path) || avatar.save(path, "PNG")) {
            return path;
        }
    } else if (!url.isEmpty()) {
        // The load only fills the image cache. This notification still gets the logo.
        ImageLoader::instance().load(url, this, [](const QImage&) {});
    }
    const QString logo = cacheDir() + QStringLiteral("/logo.png");
    // The logo is copied from the assets once. If the read fails, the path is returned without a
    // file behind it.
    if (!QFile::exists(logo)) {
        if (const auto bytes = AssetStore::read(QStringLiteral("/logo.png"))) {
            QFile file(logo);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(*bytes);
            }
        }
    }
    return logo;
}

void DesktopNotifier::showOnBus(const DesktopNotification& notification) {
#ifdef ZEL_HAVE_DBUS
    QDBusConnection bus(m_connectionName);
    QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(kService), QString::fromLatin1(kPath),
            QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // 0 asks the service for a new notification; a known id asks it to replace that one in place.
    const quint32 replaces = m_byTag.value(notification.tag, 0);
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    // Services that understand markup would read tags in a message text.
    call << m_options.appName << replaces << iconPath(notification.icon) << notification.title
         << notification.body.toHtmlEscaped()
         << QStringList{QStringLiteral("default"), QStringLiteral("打开")} << hints
         << notification.closeAfterMs;
    // The watcher is parented to the notifier and deleted by its own handler.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // Copied now, because the notification reference may not outlive this call.
    const QString tag = notification.tag;
    const auto onClick = notification.onClick;
    const int closeAfter = notification.closeAfterMs;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, tag, onClick, closeAfter, replaces] {
                watcher->deleteLater();
                QDBusPendingReply<uint> reply = *watcher;
                // An error records nothing and starts no timer. Only the first error is logged.
                if (reply.isError()) {
                    if (!m_warned) {
                        m_warned = true;
                        qCInfo(zelUi).noquote()
                                << "desktop notifications unavailable:" << reply.error().message();
                    }
                    return;
                }
                const quint32 id = reply.value();
                // The service answered with a new id, so the replaced entry is dropped along with
                // its timer.
                if (replaces != 0 && replaces != id) {
                    forget(replaces);
                }
                // Creates the entry for a new id. A notification replaced in place reuses its
                // entry and timer.
                Shown& entry = m_shown[id];
                entry.id = id;
                entry.tag = tag;
                entry.onClick = onClick;
                m_byTag.insert(tag, id);
                if (!entry.closeTimer) {
                    entry.closeTimer = new QTimer(this);
                    entry.closeTimer->setSingleShot(true);
                    connect(entry.closeTimer, &QTimer::timeout, this, [this, id] { close(id); });
                }
                // Shown again: the five seconds start over.
                entry.closeTimer->start(qMax(0, closeAfter));
                emit shown(id);
            });
#else
    Q_UNUSED(notification);
#endif
}

void DesktopNotifier::showInTray(const DesktopNotification& notification) {
    // Without a tray, nothing is shown.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(
                QIcon(AssetStore::resourcePath(QStringLiteral("/images/app/32x32.png"))), this);
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
            raiseWindow();
            if (m_trayClick) {
                const auto click = m_trayClick;
                click();
            }
        });
        m_tray->show();
    }
    // Only the latest message's action is held.
    m_trayClick = notification.onClick;
    m_tray->showMessage(notification.title, notification.body, QSystemTrayIcon::Information,
                        notification.closeAfterMs);
}

void DesktopNotifier::activated(quint32 id, const QString& action) {
    // Only the default action of a notification still known here counts.
    if (action != QLatin1String("default") || !m_shown.contains(id)) {
        return;
    }
    // Copied before close, which erases the entry.
    const auto onClick = m_shown.value(id).onClick;
    close(id);
    raiseWindow();
    if (onClick) {
        onClick();
    }
}

void DesktopNotifier::close(quint32 id) {
    // Unknown ids are ignored. Once an id has been forgotten, a later NotificationClosed for it
    // emits nothing, so closed fires once per id.
    if (!m_shown.contains(id)) {
        return;
    }
#ifdef ZEL_HAVE_DBUS
    QDBusConnection bus(m_connectionName);
    QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(kService), QString::fromLatin1(kPath),
            QString::fromLatin1(kInterface), QStringLiteral("CloseNotification"));
    call << id;
    // The reply is not awaited.
    bus.asyncCall(call);
#endif
    forget(id);
    qCInfo(zelUi) << "通知关闭";
    emit closed(id);
}

void DesktopNotifier::closedByService(quint32 id) {
    if (!m_shown.contains(id)) {
        return;
    }
    forget(id);
    qCInfo(zelUi) << "通知关闭";
    emit closed(id);
}

void DesktopNotifier::forget(quint32 id) {
    // Taking a missing id yields an empty entry, which has no timer and an empty tag.
    const Shown entry = m_shown.take(id);
    if (entry.closeTimer) {
        entry.closeTimer->stop();
        // deleteLater, because forget can run from this timer's own timeout through close.
        entry.closeTimer->deleteLater();
    }
    // The tag is dropped only while it still maps to this id, so a newer notification with the
    // same tag keeps its mapping.
    if (m_byTag.value(entry.tag) == id) {
        m_byTag.remove(entry.tag);
    }
}

void DesktopNotifier::raiseWindow() {
    QWidget* window = m_options.window ? m_options.window() : nullptr;
    if (!window) {
        return;
    }
    // Acts on the top-level window that contains the returned widget. A minimized window is
    // restored before it is raised.
    window = window->window();
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace zel
