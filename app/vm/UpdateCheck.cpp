/*
 * Drives the host's update check through listeners that are registered and removed by token. start
 * adds a logger, an update-available listener and a status listener, then asks the host to check.
 * The first outcome, whether a manifest, an UPTODATE status or a failure, removes the two check
 * listeners through settle. install adds a listener that waits for DONE or a failure, then removes
 * itself and runs its completion. The destructor removes every token still held.
 */
#include "app/vm/UpdateCheck.h"

#include "app/AppLog.h"

namespace zel {

namespace {

QString describe(const UpdateStatus& status) {
    return QStringLiteral("{\"status\":\"%1\",\"error\":\"%2\"}").arg(status.status, status.error);
}

bool failed(const UpdateStatus& status) {
    // A non-empty error counts as failure even when the status name is not ERROR.
    return !status.error.isEmpty() || status.status == QLatin1String("ERROR");
}

} // namespace

UpdateCheck::UpdateCheck(HostServices& host, ShowNotice showNotice)
    : m_host(host)
    , m_showNotice(std::move(showNotice)) {}

UpdateCheck::~UpdateCheck() {
    for (HostServices::Token token :
         {m_logToken, m_availableToken, m_checkStatusToken, m_installToken}) {
        // Zero marks a listener that is not registered or was already removed.
        if (token != 0) {
            m_host.removeListener(token);
        }
    }
}

void UpdateCheck::start() {
    // settle never clears m_logToken, so start runs at most once per object; a second call returns
    // here.
    if (m_logToken != 0) {
        return;
    }
    m_logToken = m_host.addUpdateStatusListener([](const UpdateStatus& status) {
        qCInfo(zelApp).noquote() << "New status: " << describe(status);
    });
    // The first outcome settles the check.
    m_availableToken = m_host.addUpdateAvailableListener([this](const UpdateManifest& manifest) {
        // Settling first removes both check listeners, so a later status event cannot log or
        // settle this check again.
        settle();
        qCInfo(zelApp).noquote() << "manifest---->" << manifest.version << manifest.date
                                 << manifest.body;
        m_manifest = manifest;
        qCInfo(zelApp).noquote() << "Installing update " + manifest.version + ", " + manifest.date +
                                            ", " + manifest.body;
        // Off darwin the notice shows at once, and installation waits for update().
        if (!darwin()) {
            if (m_showNotice) {
                m_showNotice(manifest);
            }
            return;
        }
        // On darwin the notice waits until installation reports DONE; if the install fails, no
        // notice appears.
        install([this, manifest] {
            m_installed = true;
            if (m_showNotice) {
                m_showNotice(manifest);
            }
        });
    });
    m_checkStatusToken = m_host.addUpdateStatusListener([this](const UpdateStatus& status) {
        if (failed(status)) {
            settle();
            qCWarning(zelApp).noquote() << "更新检查失败->" << status.error;
        } else if (status.status == QLatin1String("UPTODATE")) {
            settle();
            qCInfo(zelApp) << "manifest----> none";
        }
    });
    m_host.checkUpdate();
}

void UpdateCheck::settle() {
    if (m_availableToken != 0) {
        m_host.removeListener(m_availableToken);
        m_availableToken = 0;
    }
    if (m_checkStatusToken != 0) {
        m_host.removeListener(m_checkStatusToken);
        m_checkStatusToken = 0;
    }
}

void UpdateCheck::install(std::function<void()> done) {
    if (m_installToken != 0) {
        return; // one installation at a time
    }
    m_installToken = m_host.addUpdateStatusListener([this, done](const UpdateStatus& status) {
        const bool ok = status.status == QLatin1String("DONE");
        // Intermediate statuses keep the listener registered and waiting.
        if (!ok && !failed(status)) {
            return; // PENDING, DOWNLOADED
        }
        m_host.removeListener(m_installToken);
        m_installToken = 0;
        if (!ok) {
            qCWarning(zelApp).noquote() << "更新安装失败->" << status.error;
            return;
        }
        if (done) {
            done();
        }
    });
    m_host.installUpdate();
}

void UpdateCheck::update() {
    // After darwin's early install, update only relaunches. Otherwise it installs first, and
    // install's token guard makes a repeated click during installation do nothing.
    if (darwin() && m_installed) {
        m_host.relaunch();
        return;
    }
    install([this] { m_host.relaunch(); });
}

} // namespace zel
