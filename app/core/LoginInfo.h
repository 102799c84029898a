#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace zel {

class StorageService;

// The stored login record. Every key carries the session suffix so several
// logins can live side by side in one storage; the token itself goes to the
// secret store under its suffixed key.
class LoginInfo {
public:
    explicit LoginInfo(StorageService& storage, QString sid = {});

    QString appID;
    QString shortNo;
    QString token;
    QString uid;
    QString name;
    QString role;
    bool isWork = false;
    int sex = 0;

    // Reads the token from the credential store, then load(). The session
    // waits for this before it starts. Without a stored uid there is no
    // token to read: done runs at once.
    void loadAsync(std::function<void()> done);
    void load();
    void save();
    bool isLogined() const { return !token.isEmpty(); }
    void logout();

    void setStorageItem(const QString& key, const QString& value);
    std::optional<QString> getStorageItem(const QString& key);
    void removeStorageItem(const QString& key);
    void setStorageItemForSID(const QString& key, const QString& value);
    std::optional<QString> getStorageItemForSID(const QString& key);
    void removeStorageItemForSID(const QString& key);

    const QString& sid() const { return m_sid; }

    static constexpr auto tokenKey = "token";

private:
    QString withSid(const QString& key) const { return key + m_sid; }

    StorageService& m_storage;
    QString m_sid;
};

} // namespace zel
