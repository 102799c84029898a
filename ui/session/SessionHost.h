#pragma once

#include "ui/session/ClientSession.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace zel {

class DesktopNotifier;
class QtTonePlayer;
class ToastHost;

// Keeps one client session in a window. view() is the window's content for
// the life of the process; each session's root goes inside it. Login and
// logout replace the session from the event loop: the old root and session
// are destroyed first, then the new session starts with the stored record.
// Toasts, the notifier and the tone belong to the window and carry over.
class SessionHost : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString sid;
        HostServices* host = nullptr;
        // Replace the desktop notifier and the tone (tests); null: the real ones.
        Notifier* notifier = nullptr;
        TonePlayer* tonePlayer = nullptr;
        SDKConfig sdkConfig;
        std::function<std::unique_ptr<LoginService>()> loginService;
        std::function<void(ZelApp&)> configure;
    };

    SessionHost(StorageService& storage, Options options, QObject* parent = nullptr);
    ~SessionHost() override;

    // The content for MainWindow::setContent (the window takes ownership).
    QWidget* view() const { return m_view; }
    ClientSession* session() const { return m_session.get(); }
    ToastHost& toasts() const { return *m_toasts; }
    // Sessions started so far (the first one included).
    int generation() const { return m_generation; }

    void start();
    // Replaces the session from the event loop.
    void restart();

signals:
    // A session's root is in place.
    void sessionStarted(ClientSession* session);

private:
    void replace();

    StorageService& m_storage;
    Options m_options;
    QPointer<QWidget> m_view;
    ToastHost* m_toasts = nullptr;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<QtTonePlayer> m_tone;
    std::unique_ptr<ClientSession> m_session;
    int m_generation = 0;
    bool m_restarting = false;
};

} // namespace zel
