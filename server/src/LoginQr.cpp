/*
 * Keeps QR login sessions in memory. create issues a random code. poll answers a code's status at
 * once or parks the HTTP responder as a waiter. scan and confirm move the code forward from the
 * phone side, and redeem trades the one-time auth code for the scanning uid. Sessions live in
 * m_codes by uuid, and m_authCodes maps each auth code back to its uuid. live() and the periodic
 * expireOld sweep both mark timed-out codes expired; every status change goes through notify, so
 * held polls answer with the new status.
 */
#include "LoginQr.h"

#include "Crypto.h"
#include "ServerLog.h"

namespace zel::server {

LoginQr::LoginQr(ServerContext& ctx, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx) {
    // The sweep runs at a quarter of the QR lifetime with a one-second floor: 120 s gives 30000
    // ms, and 2 s gives 500, raised to 1000.
    m_sweep.setInterval(std::max(1000, ctx.config.qrExpireSeconds * 250));
    connect(&m_sweep, &QTimer::timeout, this, &LoginQr::expireOld);
    m_sweep.start();
}

Json LoginQr::create(const QString& qrBase) {
    auto c = std::make_shared<Code>();
    c->uuid = crypto::randomHex(32);
    c->expiresAtMs = m_ctx.nowMs() + m_ctx.config.qrExpireSeconds * 1000LL;
    m_codes.insert(c->uuid, c);
    // The code is on the screen anyway; logged so a demo can play the phone
    // (zelchat-server phone-scan --uuid).
    qCInfo(zelServer).noquote() << "login code issued:" << c->uuid;
    return Json{{"uuid", c->uuid.toStdString()},
                {"qrcode", (qrBase + "login/" + c->uuid).toStdString()}};
}

Json LoginQr::statusJson(const Code& c) const {
    Json j{{"status", c.status.toStdString()}};
    if (c.status == QLatin1String("scanned") || c.status == QLatin1String("authed")) {
        j["uid"] = c.uid.toStdString();
    }
    if (c.status == QLatin1String("authed")) {
        j["auth_code"] = c.authCode.toStdString();
    }
    return j;
}

// Expiry is applied on lookup, so a code reads as expired as soon as its time passes rather than
// at the next sweep. Authed codes are exempt here; their limit is authExpiresAtMs, checked by
// redeem and the sweep.
LoginQr::Code* LoginQr::live(const QString& uuid) {
    auto it = m_codes.find(uuid);
    if (it == m_codes.end()) {
        return nullptr;
    }
    Code& c = *it.value();
    if (c.status != QLatin1String("authed") && c.status != QLatin1String("expired") &&
        m_ctx.nowMs() >= c.expiresAtMs) {
        c.status = QStringLiteral("expired");
        notify(c);
    }
    return &c;
}

void LoginQr::poll(const QString& uuid, Respond respond) {
    Code* c = live(uuid);
    if (!c) {
        // A uuid that was never issued, was redeemed or was swept away reads as expired.
        respond(HttpReply::json(Json{{"status", "expired"}}));
        return;
    }
    // Only a code still waiting for a scan is held; any other status, or a hold setting of zero or
    // less, is answered at once.
    if (c->status != QLatin1String("waitScan") || m_ctx.config.loginPollHoldMs <= 0) {
        respond(HttpReply::json(statusJson(*c)));
        return;
    }
    // Hold the poll until something happens, the code runs out or the hold ends.
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    // A coarse timer may fire a little early: the code would not have run
    // out yet and the poll would wrongly answer "waitScan".
    timer->setTimerType(Qt::PreciseTimer);
    // The hold is the smaller of the time left and loginPollHoldMs. With 5000 ms left and a 25000
    // ms hold, the timer fires at 5000 ms, when live() marks the code expired. A code already past
    // its time gives 0.
    std::int64_t left = c->expiresAtMs - m_ctx.nowMs();
    timer->setInterval(
            static_cast<int>(std::clamp<std::int64_t>(left, 0, m_ctx.config.loginPollHoldMs)));
    QString id = c->uuid;
    // The raw timer pointer identifies this waiter's entry. If notify has already answered it, or
    // the code is gone, nothing is found and nothing is sent.
    connect(timer.get(), &QTimer::timeout, this, [this, id, t = timer.get()] {
        Code* code = live(id);
        if (!code) {
            return;
        }
        for (auto it = code->waiters.begin(); it != code->waiters.end(); ++it) {
            if (it->first.get() == t) {
                Respond r = it->second;
                // Holding this shared_ptr keeps the emitting QTimer alive past the erase, which
                // would otherwise destroy it inside its own timeout signal.
                auto keep = it->first;
                code->waiters.erase(it);
                r(HttpReply::json(statusJson(*code)));
                return;
            }
        }
    });
    // The waiter entry owns the timer, so the timer lives exactly as long as the poll is held.
    c->waiters.emplace_back(timer, std::move(respond));
    timer->start();
}

void LoginQr::notify(Code& c) {
    // The list is taken out before any responder runs, so the loop never walks c.waiters while
    // that work goes on. clear() leaves the moved-from vector known empty. Stopping each timer
    // keeps it from firing for a waiter that has already been answered.
    auto waiters = std::move(c.waiters);
    c.waiters.clear();
    for (auto& w : waiters) {
        w.first->stop();
        w.second(HttpReply::json(statusJson(c)));
    }
}

void LoginQr::scan(const QString& uuid, const QString& uid) {
    Code* c = live(uuid);
    if (!c || c->status == QLatin1String("expired")) {
        throw badRequest(QStringLiteral("二维码已失效！"));
    }
    // A repeat scan by the same uid is accepted; a scan by another uid, or of an authed code, is
    // refused.
    if (c->status != QLatin1String("waitScan") &&
        !(c->status == QLatin1String("scanned") && c->uid == uid)) {
        throw badRequest(QStringLiteral("二维码已被扫描！"));
    }
    c->status = QStringLiteral("scanned");
    c->uid = uid;
    notify(*c);
}

void LoginQr::confirm(const QString& uuid, const QString& uid) {
    Code* c = live(uuid);
    if (!c || c->status == QLatin1String("expired")) {
        throw badRequest(QStringLiteral("二维码已失效！"));
    }
    // Confirming needs an earlier scan by the same uid.
    if (c->status != QLatin1String("scanned") || c->uid != uid) {
        throw forbidden(QStringLiteral("请先扫描二维码！"));
    }
    c->status = QStringLiteral("authed");
    // The auth code is 40 random hex characters and is good for authCodeSeconds.
    c->authCode = crypto::randomHex(40);
    c->authExpiresAtMs = m_ctx.nowMs() + m_ctx.config.authCodeSeconds * 1000LL;
    m_authCodes.insert(c->authCode, c->uuid);
    notify(*c);
}

QString LoginQr::redeem(const QString& authCode) {
    auto it = m_authCodes.find(authCode);
    // The auth code and its session are both removed before the expiry check, so a code is used up
    // even when it has already run out.
    if (authCode.isEmpty() || it == m_authCodes.end()) {
        return {};
    }
    QString uuid = it.value();
    m_authCodes.erase(it);
    auto cit = m_codes.find(uuid);
    if (cit == m_codes.end()) {
        return {};
    }
    auto code = cit.value();
    m_codes.erase(cit);
    if (m_ctx.nowMs() >= code->authExpiresAtMs) {
        return {};
    }
    return code->uid;
}

void LoginQr::expireOld() {
    std::int64_t now = m_ctx.nowMs();
    for (auto it = m_codes.begin(); it != m_codes.end();) {
        Code& c = *it.value();
        if (c.status != QLatin1String("authed") && c.status != QLatin1String("expired") &&
            now >= c.expiresAtMs) {
            c.status = QStringLiteral("expired");
            notify(c);
        }
        // Keep expired codes a while so late polls still read "expired".
        bool drop = (c.status == QLatin1String("expired") &&
                     now >= c.expiresAtMs + m_ctx.config.qrExpireSeconds * 1000LL) ||
                    (c.status == QLatin1String("authed") && now >= c.authExpiresAtMs);
        if (drop) {
            if (!c.authCode.isEmpty()) {
                m_authCodes.remove(c.authCode);
            }
            // Any poll still held gets the final status before its Code is erased.
            notify(c);
            it = m_codes.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace zel::server
