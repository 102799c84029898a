#pragma once

#include "app/core/SecretStore.h"
#include <QString>
#include <memory>
#include <optional>

class QSettings;

namespace zel {

// The per-user key-value store (INI file in the data folder). Several client
// processes share it: every write is synced at once and every read first
// picks up what the others wrote. Outlives the login sessions of a process.
class StorageService {
public:
    // dataDir: the folder of the settings file; empty for the platform's
    // per-user application data folder.
    explicit StorageService(const QString& dataDir = {},
                            SecretStore::Backend secretBackend = SecretStore::Backend::System,
                            const QString& secretService = {});
    ~StorageService();

    StorageService(const StorageService&) = delete;
    StorageService& operator=(const StorageService&) = delete;

    void setItem(const QString& key, const QString& value);
    // Nothing when the key is absent.
    std::optional<QString> getItem(const QString& key);
    void removeItem(const QString& key);

    const QString& dataDir() const { return m_dataDir; }
    QString settingsPath() const;

    // Where the login token lives (never the settings file).
    SecretStore& secrets() { return *m_secrets; }

    // The per-user data folder of the platform.
    static QString defaultDataDir();

private:
    QString m_dataDir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<SecretStore> m_secrets;
};

} // namespace zel
