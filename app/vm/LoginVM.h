#pragma once

#include "app/core/ProviderListener.h"
#include "app/vm/LoginService.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace zel {

enum class LoginType { qrcode = 0, phone = 1 };

// States of the QR flow; the values are the status names of the server.
namespace LoginStatus {
inline constexpr auto getUUID = "getUUID";
inline constexpr auto waitScan = "waitScan";
inline constexpr auto scanned = "scanned";
inline constexpr auto authed = "authed";
inline constexpr auto expired = "expired";
} // namespace LoginStatus

// The login page's state and decisions: the phone form and the QR flow. The
// QR flow requests a code, polls its status back to back, shows who scanned
// it, logs in once it is confirmed, renews expired codes five times and a
// code after ten failed polls in a row.
class LoginVM : public ProviderListener {
public:
    struct Deps {
        LoginService* service = nullptr;
        // An error toast.
        std::function<void(const QString& text)> showError;
        // Stores the login record and runs the login hooks.
        std::function<void(const LoginReply& reply)> loginSuccess;
    };

    explicit LoginVM(Deps deps);
    ~LoginVM() override;

    void didMount() override;

    // The phone number as the server expects it: 11 characters starting with
    // "1" get "0086" in front, "+" becomes "00", "00..." stays, anything else
    // gets "00" in front.
    static QString normalizePhone(const QString& number);

    LoginType loginType() const { return m_loginType; }
    // Switching to the QR form restarts the QR flow.
    void setLoginType(LoginType type);
    void toggleLoginType();

    QString loginStatus() const { return m_loginStatus; }
    bool qrcodeLoading() const { return m_qrcodeLoading; }
    QString uuid() const { return m_uuid; }
    QString qrcode() const { return m_qrcode; }
    QString uid() const { return m_uid; }
    bool autoRefresh() const { return m_autoRefresh; }
    bool loginLoading() const { return m_loginLoading; }
    int expireMaxTryCount() const { return m_expireMaxTryCount; }
    int expireTryCount() const { return m_expireTryCount; }
    int pullErrorLimit() const { return m_pullErrorLimit; }
    int pullErrorCount() const { return m_pullErrorCount; }
    // The scanner's avatar is drawn over the code.
    bool showAvatar() const;

    QString passType() const { return m_passType; }
    void togglePassType();
    QString username() const { return m_username; }
    QString password() const { return m_password; }
    void setUsername(const QString& username) { m_username = username; }
    void setPassword(const QString& password) { m_password = password; }

    // The QR flow.
    void reStartAdvance();
    void advance(const LoginStatusReply& reply = {});
    void requestUUID();
    void pullLoginStatus(const QString& uuid);
    void requestLogin(const QString& authCode);

    // The "登录" button of the phone form.
    void login();
    void requestLoginWithUsernameAndPwd(const QString& username, const QString& password);

private:
    void schedulePull(const QString& uuid);
    void loginSuccess(const LoginReply& reply);

    Deps m_deps;
    // Context of queued calls; gone with the model.
    std::unique_ptr<QObject> m_context;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    LoginType m_loginType = LoginType::phone;
    QString m_loginStatus = QString::fromLatin1(LoginStatus::getUUID);
    bool m_qrcodeLoading = false;
    QString m_uuid;
    QString m_qrcode;
    QString m_uid;
    int m_expireMaxTryCount = 5;
    int m_expireTryCount = 0;
    int m_pullErrorLimit = 10;
    int m_pullErrorCount = 0;
    // Bumped whenever the flow restarts or a new code arrives: a reply to a
    // poll of an earlier round is ignored.
    quint64 m_round = 0;
    bool m_autoRefresh = true;
    QString m_passType = QStringLiteral("password");
    bool m_loginLoading = false;
    QString m_username;
    QString m_password;
};

} // namespace zel
