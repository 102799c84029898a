#pragma once

// A login service driven by the test: every request is recorded with its
// completion, which the test calls when it likes (or a rule answers polls at
// once).

#include "app/vm/LoginService.h"

#include <QList>
#include <QString>
#include <functional>

namespace zel::test {

class ScriptedLoginService : public LoginService {
public:
    using UUIDDone = std::function<void(Result<LoginUUIDReply>)>;
    using StatusDone = std::function<void(Result<LoginStatusReply>)>;
    using LoginDone = std::function<void(Result<std::optional<LoginReply>>)>;

    struct Poll {
        QString uuid;
        StatusDone done;
    };
    struct PhoneLogin {
        QString username;
        QString password;
        LoginDone done;
    };

    void requestUUID(UUIDDone done) override {
        uuidRequests.append(std::move(done));
        if (autoUUID) {
            answerUUID();
        }
    }
    void pullLoginStatus(const QString& uuid, StatusDone done) override {
        ++pollCount;
        if (autoPoll) {
            done(autoPoll(uuid));
            return;
        }
        polls.append({uuid, std::move(done)});
    }
    void loginWithAuthCode(const QString& authCode, LoginDone done) override {
        authCodes.append(authCode);
        authLogins.append(std::move(done));
    }
    void login(const QString& username, const QString& password, LoginDone done) override {
        phoneLogins.append({username, password, std::move(done)});
    }

    // Answers the oldest open code request with a fresh code.
    void answerUUID() {
        ++codes;
        auto done = uuidRequests.takeFirst();
        done(LoginUUIDReply{QStringLiteral("uuid-%1").arg(codes),
                            QStringLiteral("zelchat://login/uuid-%1").arg(codes)});
    }
    // Answers the oldest open poll.
    void answerPoll(Result<LoginStatusReply> reply) {
        auto poll = polls.takeFirst();
        poll.done(std::move(reply));
    }
    static LoginStatusReply status(const char* status, QString uid = {}, QString code = {}) {
        return LoginStatusReply{QString::fromLatin1(status), std::move(uid), std::move(code)};
    }

    QList<UUIDDone> uuidRequests;
    QList<Poll> polls;
    QStringList authCodes;
    QList<LoginDone> authLogins;
    QList<PhoneLogin> phoneLogins;
    int pollCount = 0;
    int codes = 0;
    bool autoUUID = false;
    std::function<Result<LoginStatusReply>(const QString& uuid)> autoPoll;
};

} // namespace zel::test
