#pragma once

#include <QString>

class QSettings;

namespace zel {

// Settings of the host: build values, some overridable in the per-user
// settings file.
struct HostConfig {
    // Per-user settings keys.
    static constexpr const char* kUpdateOriginKey = "updater/origin";
    static constexpr const char* kUpdatePublicKeyKey = "updater/pubkey";
    // Path of the update endpoint on the update server's origin.
    static constexpr const char* kUpdatePath = "/v1/common/updater/{{target}}/{{current_version}}";

    QString updateOrigin;    // "https://host[:port]", no trailing "/"
    QString updatePublicKey; // minisign public key (file text or its Base64)
    QString platform;        // "windows", "darwin", "linux"
    QString arch;            // "x86_64", "aarch64", ...

    QString updateEndpointTemplate() const { return updateOrigin + QLatin1String(kUpdatePath); }

    // Build values overridden by the non-empty values of `settings`.
    static HostConfig load(const QSettings& settings);
    static HostConfig buildDefaults();

    static QString currentPlatform();
    static QString currentArch();
    // The per-user settings file (INI) shared by every window's process.
    static QString settingsFilePath();
    // Where downloaded update packages are kept until they are installed.
    static QString downloadDir();
};

} // namespace zel
