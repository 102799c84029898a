#pragma once

#include "app/core/UiSeams.h"
#include "sdk/SDKConfig.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace zel {

class AppRoot;
class HostServices;
class LoginService;
class StorageService;
class ToastHost;
class ZelApp;
class ZelSDK;

// Everything that lives for one login session: the messaging core, the
// application with its modules, and the root widget. Logging in or out
// throws the whole session away and builds a new one; only storage stays.
class ClientSession : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString sid;                  // session suffix of the login record
        HostServices* host = nullptr; // desktop services; null: none
        ToastHost* toasts = nullptr;  // toasts and notices over the window
        UiSeams seams;                // notifications, tone, toasts, ...
        SDKConfig sdkConfig;          // the core's intervals (tests shorten them)
        // Where login requests go; the business server when empty.
        std::function<std::unique_ptr<LoginService>()> loginService;
        // Runs on the new ZelApp before any module (tests: intervals, origin).
        std::function<void(ZelApp&)> configure;
    };

    static constexpr auto appVersion = "1.0.0";

    ClientSession(StorageService& storage, Options options, QObject* parent = nullptr);
    ~ClientSession() override;

    // Reads the login record, registers the modules, starts the application
    // and builds the root; ready gets the root widget (owned by the caller).
    void start(std::function<void(QWidget* root)> ready);

    ZelSDK& sdk() { return *m_sdk; }
    ZelApp& app() { return *m_app; }
    AppRoot* root() const;
    bool started() const { return !m_root.isNull(); }

signals:
    // The session asks to be replaced (login, logout).
    void restartRequested();

private:
    void registerModules();

    StorageService& m_storage;
    Options m_options;
    std::unique_ptr<ZelSDK> m_sdk;
    std::unique_ptr<ZelApp> m_app;
    QPointer<AppRoot> m_root;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zel
