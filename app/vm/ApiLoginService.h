/*
 * Declares the LoginService that talks to the business server through an APIClient held by
 * reference, so the client must outlive it. The shared m_alive flag is what each pending
 * completion checks through a weak pointer before calling its callback.
 */
#pragma once

#include "app/vm/LoginService.h"

#include <memory>

namespace zel {

class APIClient;

// The login requests against the business server.
class ApiLoginService : public LoginService {
public:
    explicit ApiLoginService(APIClient& api);
    ~ApiLoginService() override;

    void requestUUID(std::function<void(Result<LoginUUIDReply>)> done) override;
    void pullLoginStatus(const QString& uuid,
                         std::function<void(Result<LoginStatusReply>)> done) override;
    void loginWithAuthCode(const QString& authCode,
                           std::function<void(Result<std::optional<LoginReply>>)> done) override;
    void login(const QString& username, const QString& password,
               std::function<void(Result<std::optional<LoginReply>>)> done) override;

private:
    APIClient& m_api;
    // Completions do nothing once the service is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zel
