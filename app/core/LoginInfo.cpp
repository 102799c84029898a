/*
 * Keeps one login record in storage, field by field, under keys that end in the session id. The
 * token key goes to the secret store and every other key goes to the settings file. The secret
 * store answers reads only from its cache, which only its asynchronous load fills, so loadAsync
 * must finish before load can see the token. load copies every field out of storage, save writes
 * them all back, and logout clears the session's token, app id and role.
 */
#include "app/core/LoginInfo.h"

#include "app/core/StorageService.h"

namespace zel {

namespace {

// The token is a secret: never in the settings file.
bool isSecret(const QString& key) {
    return key == QLatin1String(LoginInfo::tokenKey);
}

} // namespace

LoginInfo::LoginInfo(StorageService& storage, QString sid)
    : m_storage(storage)
    , m_sid(std::move(sid)) {}

void LoginInfo::loadAsync(std::function<void()> done) {
    // load runs inside the completion, so the token read meets the value the secret store has just
    // cached; done runs only after the fields are filled.
    auto finish = [this, done = std::move(done)] {
        load();
        if (done) {
            done();
        }
    };
    // Without a signed-in user there is no token to fetch: the credential
    // store (a round trip to another process) is not asked.
    if (getStorageItemForSID(QStringLiteral("uid")).value_or(QString()).isEmpty()) {
        finish();
        return;
    }
    // The key is "token" plus the sid (sid "2" gives "token2"), the same key setStorageItemForSID
    // and load use for the token.
    m_storage.secrets().load(withSid(QString::fromLatin1(tokenKey)), std::move(finish));
}

void LoginInfo::load() {
    // An absent key becomes an empty string, so a missing record leaves every text field empty.
    uid = getStorageItemForSID(QStringLiteral("uid")).value_or(QString());
    shortNo = getStorageItemForSID(QStringLiteral("short_no")).value_or(QString());
    token = getStorageItemForSID(QString::fromLatin1(tokenKey)).value_or(QString());
    name = getStorageItemForSID(QStringLiteral("name")).value_or(QString());
    appID = getStorageItemForSID(QStringLiteral("app_id")).value_or(QString());
    role = getStorageItemForSID(QStringLiteral("role")).value_or(QString());
    // An absent key gives an empty optional, which is unequal to "1", so it reads as false; so
    // does any stored text other than "1".
    isWork = getStorageItemForSID(QStringLiteral("is_work")) == QStringLiteral("1");
    // Only a stored "1" gives 1; "0", any other text or an absent key gives 0.
    sex = getStorageItemForSID(QStringLiteral("sex")) == QStringLiteral("1") ? 1 : 0;
}

// sex is written as "1" only when it is 1, so a sex of 2 is saved as "0" and loads back as 0.
void LoginInfo::save() {
    setStorageItemForSID(QStringLiteral("app_id"), appID);
    setStorageItemForSID(QStringLiteral("short_no"), shortNo);
    setStorageItemForSID(QStringLiteral("uid"), uid);
    // The token write is queued on the secret store, but its cache holds the new value at once.
    setStorageItemForSID(QString::fromLatin1(tokenKey), token);
    setStorageItemForSID(QStringLiteral("name"), name);
    setStorageItemForSID(QStringLiteral("role"), role);
    setStorageItemForSID(QStringLiteral("is_work"),
                         isWork ? QStringLiteral("1") : QStringLiteral("0"));
    setStorageItemForSID(QStringLiteral("sex"),
                         sex == 1 ? QStringLiteral("1") : QStringLiteral("0"));
}

// uid, shortNo, name and sex stay both in memory and in storage, so the same user's record
// survives the logout.
void LoginInfo::logout() {
    token.clear();
    appID.clear();
    role.clear();
    removeStorageItemForSID(QString::fromLatin1(tokenKey));
    removeStorageItemForSID(QStringLiteral("app_id"));
    removeStorageItemForSID(QStringLiteral("role"));
    removeStorageItemForSID(QStringLiteral("is_work"));
}

// Unlike the ForSID variants, these use the key exactly as given, so the entry is shared by every
// session of the storage.
void LoginInfo::setStorageItem(const QString& key, const QString& value) {
    if (isSecret(key)) {
        m_storage.secrets().setValue(key, value);
        return;
    }
    m_storage.setItem(key, value);
}

std::optional<QString> LoginInfo::getStorageItem(const QString& key) {
    if (isSecret(key)) {
        return m_storage.secrets().value(key);
    }
    return m_storage.getItem(key);
}

void LoginInfo::removeStorageItem(const QString& key) {
    if (isSecret(key)) {
        m_storage.secrets().remove(key);
        return;
    }
    m_storage.removeItem(key);
}

// isSecret checks the bare key before the suffix is added, so only "token" goes to the secret
// store, where it is kept as "token" plus the sid.
void LoginInfo::setStorageItemForSID(const QString& key, const QString& value) {
    if (isSecret(key)) {
        m_storage.secrets().setValue(withSid(key), value);
        return;
    }
    m_storage.setItem(withSid(key), value);
}

std::optional<QString> LoginInfo::getStorageItemForSID(const QString& key) {
    if (isSecret(key)) {
        return m_storage.secrets().value(withSid(key));
    }
    return m_storage.getItem(withSid(key));
}

void LoginInfo::removeStorageItemForSID(const QString& key) {
    if (isSecret(key)) {
        m_storage.secrets().remove(withSid(key));
        return;
    }
    m_storage.removeItem(withSid(key));
}

} // namespace zel
