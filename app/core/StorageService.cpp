/*
 * Opens the INI settings file and the secret store in the same data folder, creating the folder
 * first. Every write is synced at once and warns if the file could not be written, and every read
 * syncs first so it sees what other processes wrote. Key removals are synced too, but their status
 * is not checked.
 */
#include "app/core/StorageService.h"

#include "app/AppLog.h"
#include "app/platform/HostServices.h"
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace zel {

StorageService::StorageService(const QString& dataDir, SecretStore::Backend secretBackend,
                               const QString& secretService)
    : m_dataDir(dataDir.isEmpty() ? defaultDataDir() : dataDir) {
    // The folder must exist before QSettings and the secret store's file are placed in it.
    QDir().mkpath(m_dataDir);
    m_settings = std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat);
    m_secrets = std::make_unique<SecretStore>(
            m_dataDir,
            secretService.isEmpty() ? QString::fromUtf8(ProductInfo::name) : secretService,
            secretBackend);
}

StorageService::~StorageService() = default;

QString StorageService::defaultDataDir() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // When Qt reports no application data location, a hidden folder named after the product in the
    // home directory is used.
    if (dir.isEmpty()) {
        dir = QDir::home().filePath(QStringLiteral(".") + QString::fromUtf8(ProductInfo::name));
    }
    return dir;
}

QString StorageService::settingsPath() const {
    return QDir(m_dataDir).filePath(QString::fromUtf8(ProductInfo::settingsFile));
}

void StorageService::setItem(const QString& key, const QString& value) {
    m_settings->setValue(key, value);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        qCWarning(zelApp) << "settings write failed:" << settingsPath();
    }
}

std::optional<QString> StorageService::getItem(const QString& key) {
    m_settings->sync();
    const QVariant value = m_settings->value(key);
    // Only an absent key is invalid; a key stored with an empty value returns an empty string, not
    // nothing.
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString();
}

void StorageService::removeItem(const QString& key) {
    m_settings->remove(key);
    m_settings->sync();
}

} // namespace zel
