/*
 * Builds the host settings: compile-time update origin and key, then per-user overrides from the
 * settings file, plus the platform and architecture names used in update requests and installer
 * choice.
 */
#include "HostConfig.h"

#include "HostBuildConfig.h"

#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>

#include "app/platform/HostServices.h"

namespace zel {

namespace {

QString withoutTrailingSlash(QString origin) {
    while (origin.endsWith('/'))
        origin.chop(1);
    return origin;
}

} // namespace

HostConfig HostConfig::buildDefaults() {
    HostConfig c;
    c.updateOrigin = withoutTrailingSlash(QStringLiteral(ZEL_UPDATE_ORIGIN));
    c.updatePublicKey = QStringLiteral(ZEL_UPDATE_PUBKEY);
    c.platform = currentPlatform();
    c.arch = currentArch();
    return c;
}

HostConfig HostConfig::load(const QSettings& settings) {
    HostConfig c = buildDefaults();
    // Whitespace-only values count as empty and keep the build value; an overriding origin is
    // trimmed of trailing slashes like the default, the key only of whitespace.
    const QString origin = settings.value(kUpdateOriginKey).toString().trimmed();
    if (!origin.isEmpty())
        c.updateOrigin = withoutTrailingSlash(origin);
    const QString key = settings.value(kUpdatePublicKeyKey).toString().trimmed();
    if (!key.isEmpty())
        c.updatePublicKey = key;
    return c;
}

QString HostConfig::currentPlatform() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("darwin");
#else
    return QStringLiteral("linux");
#endif
}

QString HostConfig::currentArch() {
    // Renames two Qt architecture names: arm64 becomes aarch64 and i386 becomes i686; any other
    // value, such as x86_64, passes unchanged.
    const QString arch = QSysInfo::buildCpuArchitecture();
    if (arch == QStringLiteral("arm64"))
        return QStringLiteral("aarch64");
    if (arch == QStringLiteral("i386"))
        return QStringLiteral("i686");
    return arch;
}

QString HostConfig::settingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') +
           QLatin1String(ProductInfo::settingsFile);
}

QString HostConfig::downloadDir() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/updates");
}

} // namespace zel
