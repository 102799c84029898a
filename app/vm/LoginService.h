#pragma once

#include "sdk/Result.h"

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace zel {

// The business server's login reply (phone and QR login alike).
struct LoginReply {
    QString appID;
    QString uid;
    QString shortNo;
    QString token;
    QString name;
    int sex = 0;

    // Nothing when the body is not an object; fields of a wrong type count as
    // missing.
    static std::optional<LoginReply> fromJson(const nlohmann::json& body);
};

// A new QR code: its identifier and the text to draw.
struct LoginUUIDReply {
    QString uuid;
    QString qrcode;
};

// One status of a QR code ("waitScan", "scanned" with uid, "authed" with
// auth_code, "expired", ...).
struct LoginStatusReply {
    QString status;
    QString uid;
    QString authCode;
};

// Where the login page's requests go: the business server in the product, a
// script in tests. Completions may run at once or later on the event loop;
// a failure carries the text to show.
class LoginService {
public:
    virtual ~LoginService() = default;

    // GET "user/loginuuid".
    virtual void requestUUID(std::function<void(Result<LoginUUIDReply>)> done) = 0;
    // GET "user/loginstatus?uuid=" + uuid.
    virtual void pullLoginStatus(const QString& uuid,
                                 std::function<void(Result<LoginStatusReply>)> done) = 0;
    // POST "user/login_authcode/" + authCode; nothing when the reply is empty.
    virtual void loginWithAuthCode(const QString& authCode,
                                   std::function<void(Result<std::optional<LoginReply>>)> done) = 0;
    // POST "user/login" with username, password and flag 1.
    virtual void login(const QString& username, const QString& password,
                       std::function<void(Result<std::optional<LoginReply>>)> done) = 0;
};

} // namespace zel
