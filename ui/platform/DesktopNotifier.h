#pragma once

#include "app/core/UiSeams.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace zel {

// Desktop notifications: the freedesktop notification service over D-Bus on
// Linux (one notification per tag, replaced in place, closed after its time,
// a click raises the window and runs the notification's action), a tray
// message elsewhere. Without a service that answers, nothing is shown and
// nothing fails.
class DesktopNotifier : public QObject, public Notifier {
    Q_OBJECT

public:
    struct Options {
        // The window to bring to the front on a click.
        std::function<QWidget*()> window;
        // D-Bus address of the bus to use; empty for the session bus.
        QString busAddress;
        QString appName = QStringLiteral("ZELCHAT");
    };

    explicit DesktopNotifier(Options options, QObject* parent = nullptr);
    ~DesktopNotifier() override;

    bool available() const override;
    void show(const DesktopNotification& notification) override;

    // The service's id of the notification on screen with that tag; 0 when
    // there is none.
    quint32 shownId(const QString& tag = QStringLiteral("tag")) const;

signals:
    // The service answered a Notify with this id (tests).
    void shown(quint32 id);
    void closed(quint32 id);

private slots:
    // Signals of the notification service.
    void onActionInvoked(uint id, const QString& action) { activated(id, action); }
    void onNotificationClosed(uint id, uint reason) {
        Q_UNUSED(reason);
        closedByService(id);
    }

private:
    struct Shown {
        quint32 id = 0;
        QString tag;
        std::function<void()> onClick;
        QTimer* closeTimer = nullptr;
    };
    void showOnBus(const DesktopNotification& notification);
    void showInTray(const DesktopNotification& notification);
    void activated(quint32 id, const QString& action);
    void closedByService(quint32 id);
    void close(quint32 id);
    void forget(quint32 id);
    void raiseWindow();
    QString iconPath(const QString& url);

    Options m_options;
    bool m_bus = false;
    QString m_connectionName;
    QHash<QString, quint32> m_byTag;
    QHash<quint32, Shown> m_shown;
    QSystemTrayIcon* m_tray = nullptr;
    std::function<void()> m_trayClick;
    bool m_warned = false;
};

} // namespace zel
