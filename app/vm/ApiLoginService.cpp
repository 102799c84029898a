/*
 * Implements the login calls as asynchronous requests through the APIClient. Each one turns the
 * JSON reply into a typed result and passes it to done. Every completion holds a weak pointer to
 * m_alive. It returns without calling done when done is empty or once the service, and with it the
 * shared flag, has been destroyed. Request errors become Failure carrying the client's error.
 */
#include "app/vm/ApiLoginService.h"

#include "app/api/APIClient.h"

namespace zel {

namespace {

// Returns empty for a non-object body, a missing key or a non-string value, so callers cannot tell
// an absent field from a wrongly typed one.
QString text(const Json& body, const char* key) {
    if (!body.is_object()) {
        return {};
    }
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}

} // namespace

ApiLoginService::ApiLoginService(APIClient& api)
    : m_api(api) {}

ApiLoginService::~ApiLoginService() {
    *m_alive = false;
}

void ApiLoginService::requestUUID(std::function<void(Result<LoginUUIDReply>)> done) {
    std::weak_ptr<bool> alive = m_alive;
    m_api.get(QStringLiteral("user/loginuuid"), [alive, done](APIResult<Json> result) {
        // lock() yields null once the owning shared_ptr is gone with the service, so a late reply
        // never touches freed state.
        if (!alive.lock() || !done) {
            return;
        }
        if (!result) {
            done(Failure{result.error()});
            return;
        }
        LoginUUIDReply reply{text(result.value(), "uuid"), text(result.value(), "qrcode")};
        // A reply without a uuid is reported as a failure with an empty message, since
        // pullLoginStatus needs that uuid.
        if (reply.uuid.isEmpty()) {
            done(Failure{QString()});
            return;
        }
        done(reply);
    });
}

void ApiLoginService::pullLoginStatus(const QString& uuid,
                                      std::function<void(Result<LoginStatusReply>)> done) {
    std::weak_ptr<bool> alive = m_alive;
    // The client encodes the query value.
    m_api.get(QStringLiteral("user/loginstatus?uuid=") + uuid, [alive,
                                                                done](APIResult<Json> result) {
        if (!alive.lock() || !done) {
            return;
        }
        if (!result) {
            done(Failure{result.error()});
            return;
        }
        const Json& body = result.value();
        // Missing fields arrive as empty strings; the status value is passed on without being
        // interpreted here.
        done(LoginStatusReply{text(body, "status"), text(body, "uid"), text(body, "auth_code")});
    });
}

void ApiLoginService::loginWithAuthCode(
        const QString& authCode, std::function<void(Result<std::optional<LoginReply>>)> done) {
    std::weak_ptr<bool> alive = m_alive;
    // The auth code goes into the path rather than a query, and the posted body is JSON null.
    m_api.post(QStringLiteral("user/login_authcode/") + APIClient::seg(authCode), Json(nullptr),
               [alive, done](APIResult<Json> result) {
                   if (!alive.lock() || !done) {
                       return;
                   }
                   if (!result) {
                       done(Failure{result.error()});
                       return;
                   }
                   // The reply is forwarded as fromJson returns it; only request errors are turned
                   // into Failure.
                   done(LoginReply::fromJson(result.value()));
               });
}

void ApiLoginService::login(const QString& username, const QString& password,
                            std::function<void(Result<std::optional<LoginReply>>)> done) {
    std::weak_ptr<bool> alive = m_alive;
    const Json body = {{"username", username.toStdString()},
                       {"password", password.toStdString()},
                       {"flag", 1}};
    m_api.post(QStringLiteral("user/login"), body, [alive, done](APIResult<Json> result) {
        if (!alive.lock() || !done) {
            return;
        }
        if (!result) {
            done(Failure{result.error()});
            return;
        }
        done(LoginReply::fromJson(result.value()));
    });
}

} // namespace zel
