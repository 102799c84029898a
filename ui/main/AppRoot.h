#pragma once

#include "app/vm/AppRootVM.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace zel {

class HostServices;
struct UpdateManifest;
class MainScreen;
class ToastHost;
class UpdateCheck;
class VekBase;
class ZelApp;

// The root of a session's interface: the login page without a login record,
// else the main screen inside its overlay host. The only observer of ZelApp:
// every notification applies the theme and redraws everything.
class AppRoot : public QWidget {
    Q_OBJECT

public:
    // host and toasts may be null (no update check, no update notice).
    AppRoot(ZelApp& app, HostServices* host, ToastHost* toasts, QWidget* parent = nullptr);
    ~AppRoot() override;

    AppRootVM& vm() { return m_vm; }
    AppRootVM::Root shownRoot() const { return m_shown; }
    QWidget* content() const { return m_content; }
    // Set while the main screen shows.
    MainScreen* mainScreen() const;
    VekBase* base() const;
    UpdateCheck* updateCheck() const { return m_update.get(); }

    // Placeholder page of a tab route until its screen exists.
    static QWidget* placeholderPage(const QString& title);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void showUpdateNotice(const UpdateManifest& manifest);

    ZelApp& m_app;
    HostServices* m_host;
    QPointer<ToastHost> m_toasts;
    AppRootVM m_vm;
    bool m_started = false;
    bool m_built = false;
    AppRootVM::Root m_shown = AppRootVM::Root::Login;
    QPointer<QWidget> m_content;
    QPointer<MainScreen> m_main;
    QPointer<VekBase> m_base;
    std::unique_ptr<UpdateCheck> m_update;
    QPointer<QWidget> m_notice;
};

} // namespace zel
