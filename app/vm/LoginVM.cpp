/*
 * Drives the login page, which offers a phone-and-password form and a QR code flow. The QR flow is
 * a state machine: m_loginStatus names the current step, and advance() acts on it. getUUID fetches
 * a code, waitScan and scanned poll its status, authed logs in with the auth code, and expired
 * fetches a new code until the retry limit is reached. Every asynchronous reply checks the weak
 * m_alive first. Poll replies are also dropped unless their uuid and m_round still match, so a
 * restart or a new code silences older polls. Results reach the page through notifyListener and
 * the Deps callbacks.
 */
#include "app/vm/LoginVM.h"

#include <QTimer>

namespace zel {

LoginVM::LoginVM(Deps deps)
    : m_deps(std::move(deps))
    , m_context(std::make_unique<QObject>()) {}

LoginVM::~LoginVM() {
    *m_alive = false;
}

void LoginVM::didMount() {
    advance();
}

QString LoginVM::normalizePhone(const QString& number) {
    // An 11-character number starting with '1' gets "0086" in front. A leading '+' becomes "00",
    // so "+852123" gives "00852123". Numbers already starting with "00" are kept, and any other
    // number gets "00" in front.
    if (number.size() == 11 && number.startsWith(QLatin1Char('1'))) {
        return QStringLiteral("0086") + number;
    }
    if (number.startsWith(QLatin1Char('+'))) {
        return QStringLiteral("00") + number.mid(1);
    }
    if (number.startsWith(QLatin1String("00"))) {
        return number;
    }
    return QStringLiteral("00") + number;
}

void LoginVM::setLoginType(LoginType type) {
    m_loginType = type;
    // Switching to QR always starts over with a fresh code. Switching to phone only redraws, and
    // pending QR work then stops because advance and pullLoginStatus check the type.
    if (type == LoginType::qrcode) {
        reStartAdvance();
        return;
    }
    notifyListener();
}

void LoginVM::toggleLoginType() {
    setLoginType(m_loginType == LoginType::phone ? LoginType::qrcode : LoginType::phone);
}

bool LoginVM::showAvatar() const {
    return m_loginStatus == QLatin1String(LoginStatus::scanned) && !m_uid.isEmpty();
}

void LoginVM::togglePassType() {
    m_passType = m_passType == QLatin1String("password") ? QStringLiteral("text")
                                                         : QStringLiteral("password");
    notifyListener();
}

void LoginVM::reStartAdvance() {
    m_expireTryCount = 0;
    m_pullErrorCount = 0;
    // Bumping the round makes any poll still in flight drop its reply.
    ++m_round;
    m_loginStatus = QString::fromLatin1(LoginStatus::getUUID);
    m_autoRefresh = true;
    notifyListener();
    advance();
}

void LoginVM::advance(const LoginStatusReply& reply) {
    if (m_loginType != LoginType::qrcode) {
        return;
    }
    const QString& status = m_loginStatus;
    if (status == QLatin1String(LoginStatus::getUUID)) {
        requestUUID();
    } else if (status == QLatin1String(LoginStatus::waitScan)) {
        schedulePull(m_uuid);
    } else if (status == QLatin1String(LoginStatus::scanned)) {
        // The scanning user's uid is kept so showAvatar can show it while polling continues.
        m_uid = reply.uid;
        notifyListener();
        schedulePull(m_uuid);
    } else if (status == QLatin1String(LoginStatus::authed)) {
        m_expireTryCount = 0;
        m_pullErrorCount = 0;
        requestLogin(reply.authCode);
    } else if (status == QLatin1String(LoginStatus::expired)) {
        // With a limit of N, expiries 1 through N each fetch a new code. Expiry N+1 stops the flow
        // and turns auto refresh off until a restart.
        ++m_expireTryCount;
        if (m_expireTryCount > m_expireMaxTryCount) {
            m_autoRefresh = false;
            notifyListener();
            return;
        }
        m_loginStatus = QString::fromLatin1(LoginStatus::getUUID);
        advance();
    }
    // Any other status stops the flow.
}

void LoginVM::requestUUID() {
    // A request already in flight is not repeated.
    if (m_qrcodeLoading || !m_deps.service) {
        return;
    }
    m_qrcodeLoading = true;
    notifyListener();
    std::weak_ptr<bool> alive = m_alive;
    m_deps.service->requestUUID([this, alive](Result<LoginUUIDReply> result) {
        if (!alive.lock()) {
            return;
        }
        m_qrcodeLoading = false;
        if (!result) {
            // The QR area stays empty until the flow is restarted.
            notifyListener();
            return;
        }
        m_uuid = result->uuid;
        m_qrcode = result->qrcode;
        m_uid.clear();
        // A new code starts a new round, so replies about the previous code are ignored.
        ++m_round;
        m_loginStatus = QString::fromLatin1(LoginStatus::waitScan);
        notifyListener();
        advance();
    });
}

void LoginVM::schedulePull(const QString& uuid) {
    // Through the event loop, so a source that answers at once cannot nest
    // polls without end; no pause beyond that.
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, m_context.get(), [this, alive, uuid] {
        if (alive.lock()) {
            pullLoginStatus(uuid);
        }
    });
}

void LoginVM::pullLoginStatus(const QString& uuid) {
    if (m_loginType != LoginType::qrcode || uuid != m_uuid || !m_deps.service) {
        return;
    }
    // After m_pullErrorLimit failed polls in a row, a new code is fetched instead of polling
    // again.
    if (m_pullErrorCount >= m_pullErrorLimit) {
        m_pullErrorCount = 0;
        m_loginStatus = QString::fromLatin1(LoginStatus::getUUID);
        advance();
        return;
    }
    const quint64 round = m_round;
    std::weak_ptr<bool> alive = m_alive;
    m_deps.service->pullLoginStatus(uuid,
                                    [this, alive, uuid, round](Result<LoginStatusReply> result) {
                                        if (!alive.lock()) {
                                            return;
                                        }
                                        // A reply for a code that is no longer current is dropped.
                                        if (uuid != m_uuid || round != m_round) {
                                            return;
                                        }
                                        if (!result) {
                                            // A failed poll is retried on the next event-loop
                                            // turn, with no pause.
                                            ++m_pullErrorCount;
                                            schedulePull(uuid);
                                            return;
                                        }
                                        m_pullErrorCount = 0;
                                        m_loginStatus = result->status;
                                        advance(*result);
                                    });
}

void LoginVM::requestLogin(const QString& authCode) {
    if (m_loginLoading || !m_deps.service) {
        return;
    }
    m_loginLoading = true;
    notifyListener();
    std::weak_ptr<bool> alive = m_alive;
    m_deps.service->loginWithAuthCode(authCode,
                                      [this, alive](Result<std::optional<LoginReply>> result) {
                                          if (!alive.lock()) {
                                              return;
                                          }
                                          // A failure is not reported here; the state stays authed.
                                          if (result && result->has_value()) {
                                              loginSuccess(**result);
                                          }
                                          // loginSuccess may destroy this model, so liveness is
                                          // checked again before members are touched.
                                          if (!alive.lock()) {
                                              return;
                                          }
                                          m_loginLoading = false;
                                          notifyListener();
                                      });
}

void LoginVM::login() {
    if (m_loginLoading) {
        return;
    }
    // The username is checked before the password, so only one message shows at a time.
    if (m_username.isEmpty()) {
        if (m_deps.showError) {
            m_deps.showError(QStringLiteral("手机号不能为空！"));
        }
        return;
    }
    if (m_password.isEmpty()) {
        if (m_deps.showError) {
            m_deps.showError(QStringLiteral("密码不能为空！"));
        }
        return;
    }
    requestLoginWithUsernameAndPwd(normalizePhone(m_username), m_password);
}

void LoginVM::requestLoginWithUsernameAndPwd(const QString& username, const QString& password) {
    if (!m_deps.service) {
        return;
    }
    m_loginLoading = true;
    notifyListener();
    std::weak_ptr<bool> alive = m_alive;
    m_deps.service->login(username, password,
                          [this, alive](Result<std::optional<LoginReply>> result) {
                              if (!alive.lock()) {
                                  return;
                              }
                              // A successful call without a reply shows no error. Only a failed
                              // call passes its error text on.
                              if (result && result->has_value()) {
                                  loginSuccess(**result);
                              } else if (!result && m_deps.showError) {
                                  m_deps.showError(result.error());
                              }
                              if (!alive.lock()) {
                                  return;
                              }
                              m_loginLoading = false;
                              notifyListener();
                          });
}

void LoginVM::loginSuccess(const LoginReply& reply) {
    if (m_deps.loginSuccess) {
        m_deps.loginSuccess(reply);
    }
}

} // namespace zel
