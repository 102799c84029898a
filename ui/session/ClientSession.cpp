#include "ui/session/ClientSession.h"

#include "app/base/BaseModule.h"
#include "app/core/StorageService.h"
#include "app/core/ZelApp.h"
#include "app/datasource/DataSourceModule.h"
#include "app/vm/LoginService.h"
#include "sdk/ZelSDK.h"
#include "ui/UiLog.h"
#include "ui/login/LoginModule.h"
#include "ui/main/AppRoot.h"

namespace zel {

ClientSession::ClientSession(StorageService& storage, Options options, QObject* parent)
    : QObject(parent)
    , m_storage(storage)
    , m_options(std::move(options)) {
    m_sdk = std::make_unique<ZelSDK>(m_options.sdkConfig);
    ZelSDK::setShared(m_sdk.get());
    m_app = std::make_unique<ZelApp>(*m_sdk, storage, m_options.sid);
    ZelApp::setShared(m_app.get());
    m_app->setSeams(m_options.seams);
    // Login and logout restart the session; ZelApp calls this from the event
    // loop, and the owner replaces the session from there on.
    m_app->setRestartHandler([this] { emit restartRequested(); });
}

ClientSession::~ClientSession() {
    *m_alive = false;
    // The interface first: its views hold listeners on the application.
    delete m_root.data();
    m_app.reset();
    if (ZelSDK::shared() == m_sdk.get()) {
        ZelSDK::setShared(nullptr);
    }
    m_sdk.reset();
}

AppRoot* ClientSession::root() const {
    return m_root;
}

void ClientSession::start(std::function<void(QWidget* root)> ready) {
    ZelApp& app = *m_app;
    qCInfo(zelUi).noquote() << "运行环境: 桌面客户端" << app.apiClient().config.apiURL;
    app.config().appVersion = QString::fromLatin1(appVersion);
    if (m_options.configure) {
        m_options.configure(app);
    }
    std::weak_ptr<bool> alive = m_alive;
    // The token comes from the credential store, which answers later.
    app.loginInfo().loadAsync([this, alive, ready] {
        if (!alive.lock()) {
            return;
        }
        registerModules();
        m_app->startup();
        auto* root = new AppRoot(*m_app, m_options.host, m_options.toasts);
        m_root = root;
        if (ready) {
            ready(root);
        }
    });
}

void ClientSession::registerModules() {
    ZelApp& app = *m_app;
    app.registerModule(std::make_shared<BaseModule>(app));
    app.registerModule(std::make_shared<DataSourceModule>(app));
    std::unique_ptr<LoginService> login =
            m_options.loginService ? m_options.loginService() : nullptr;
    app.registerModule(std::make_shared<LoginModule>(app, std::move(login)));
    // The contacts module registers here once it exists.
}

} // namespace zel
