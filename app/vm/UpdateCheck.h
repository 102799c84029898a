#pragma once

#include "app/platform/HostServices.h"

#include <functional>
#include <memory>
#include <optional>

namespace zel {

// The update check through the desktop host, started when the root screen
// shows: asks the host for a signed update and, when there is one, hands the
// manifest to the view for the update notice. On "darwin" the update is
// installed before the notice; elsewhere when the user chooses "更新". Either
// way "更新" ends with a relaunch. Failures are logged only.
class UpdateCheck {
public:
    using ShowNotice = std::function<void(const UpdateManifest& manifest)>;

    UpdateCheck(HostServices& host, ShowNotice showNotice);
    ~UpdateCheck();
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    void start();
    // The notice's "更新".
    void update();

    // The notice's title.
    static QString noticeTitle(const UpdateManifest& manifest) {
        return QStringLiteral("有新版本 ") + manifest.version;
    }
    const std::optional<UpdateManifest>& manifest() const { return m_manifest; }
    bool installing() const { return m_installToken != 0; }

private:
    void settle();
    void install(std::function<void()> done);
    bool darwin() const { return m_host.platform() == QLatin1String("darwin"); }

    HostServices& m_host;
    ShowNotice m_showNotice;
    HostServices::Token m_logToken = 0;
    HostServices::Token m_availableToken = 0;
    HostServices::Token m_checkStatusToken = 0;
    HostServices::Token m_installToken = 0;
    std::optional<UpdateManifest> m_manifest;
    bool m_installed = false;
};

} // namespace zel
