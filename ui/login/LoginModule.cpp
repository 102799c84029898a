/*
 * Registers the "/login" route, which builds a LoginPage together with a factory for its LoginVM.
 * The view model's errors go to the toaster, and a successful reply goes to loginSuccess.
 * loginSuccess copies the reply into the login record, saves it, and only then runs the login
 * hooks.
 */
#include "ui/login/LoginModule.h"

#include "app/core/ZelApp.h"
#include "app/vm/ApiLoginService.h"
#include "app/vm/LoginVM.h"
#include "ui/UiLog.h"
#include "ui/login/LoginPage.h"

namespace zel {

LoginModule::LoginModule(ZelApp& app, std::unique_ptr<LoginService> service)
    : m_app(app)
    , m_service(std::move(service)) {
    // With no service given, requests go through the app's API client.
    if (!m_service) {
        m_service = std::make_unique<ApiLoginService>(app.apiClient());
    }
}

LoginModule::~LoginModule() = default;

void LoginModule::init() {
    qCInfo(zelUi) << "【LoginModule】初始化";
    ZelApp& app = m_app;
    LoginService* service = m_service.get();
    // The route captures the app by reference and the service as a raw pointer owned by m_service,
    // so the module must outlive every page the route builds.
    app.route().registerRoute(QStringLiteral("/login"), [&app, service](const std::any&) {
        LoginPage::Options options;
        options.appName = app.config().appName;
        options.avatarURL = [&app](const QString& uid) { return app.avatarUser(uid); };
        // Building the view model is left to the page, which calls this factory.
        auto create = [&app, service] {
            LoginVM::Deps deps;
            deps.service = service;
            deps.showError = [&app](const QString& text) {
                // When no toaster is set, the error text is dropped.
                if (Toaster* toaster = app.seams().toaster) {
                    toaster->error(text);
                }
            };
            deps.loginSuccess = [&app](const LoginReply& reply) { loginSuccess(app, reply); };
            return std::make_unique<LoginVM>(deps);
        };
        // The page has no parent, so whoever takes it from the std::any must parent or delete it.
        return std::any(static_cast<QWidget*>(new LoginPage(create, options)));
    });
}

void LoginModule::loginSuccess(ZelApp& app, const LoginReply& reply) {
    // Fields not assigned here keep their earlier values.
    LoginInfo& info = app.loginInfo();
    info.appID = reply.appID;
    info.uid = reply.uid;
    info.shortNo = reply.shortNo;
    info.token = reply.token;
    info.name = reply.name;
    info.sex = reply.sex;
    // Saving comes before the hooks, so they run against a stored record.
    info.save();
    app.endpoints().callOnLogin();
}

} // namespace zel
