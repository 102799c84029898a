#pragma once

#include "app/core/ModuleManager.h"
#include "app/vm/LoginService.h"

#include <memory>

namespace zel {

class ZelApp;

// The login module: the route "/login" with the login page. A successful
// login stores the login record and runs the login hooks.
class LoginModule : public Module {
public:
    // service: where the login requests go; the business server when null.
    explicit LoginModule(ZelApp& app, std::unique_ptr<LoginService> service = nullptr);
    ~LoginModule() override;

    QString id() const override { return QStringLiteral("LoginModule"); }
    void init() override;

    // Stores the reply as the login record (role and isWork keep their
    // values) and calls the login hooks.
    static void loginSuccess(ZelApp& app, const LoginReply& reply);

private:
    ZelApp& m_app;
    std::unique_ptr<LoginService> m_service;
};

} // namespace zel
