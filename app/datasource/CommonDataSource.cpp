/*
 * Wraps the friend, blacklist, sticker, user search, QR code and IM address endpoints of the app's
 * API client. Most methods hand the raw Json reply straight to the caller. contactsSync,
 * searchFriends and imConnectAddrs instead parse the reply inside the client callback into app
 * models. Failures pass on as the client's APIError. A reply that is not an array, and elements
 * that are not objects, yield fewer or no entries rather than an error. Avatars and the base URL
 * are read from ZelApp at the time of each call.
 */
#include "app/datasource/CommonDataSource.h"

#include "app/api/APIClient.h"
#include "app/core/ZelApp.h"
#include "app/datasource/ModelConvert.h"

namespace zel {

namespace {

// When JsonUtil::string gives no value, the result is an empty QString, so a missing key and an
// empty string look the same.
QString str(const Json& json, std::string_view key) {
    return JsonUtil::string(json, key).value_or(QString());
}

// Builds one Contacts from a friend-sync element. Fields not read here, such as mute, top or sex,
// keep their struct defaults.
Contacts toContacts(const Json& json, ZelApp& app) {
    Contacts c;
    c.uid = str(json, "uid");
    c.name = str(json, "name");
    c.remark = str(json, "remark");
    // A version of "0" is treated like a missing one. For example, {"version":"0"} leaves version
    // empty, so it never becomes the sync version sent next time.
    if (const std::optional<QString> version = JsonUtil::idString(json, "version");
        version && *version != QLatin1String("0")) {
        c.version = *version;
    }
    // The avatar is derived locally from the uid, not taken from the reply.
    c.avatar = app.avatarUser(c.uid);
    c.status = JsonUtil::int32(json, "status").value_or(0);
    c.follow = JsonUtil::int32(json, "follow").value_or(0);
    c.vercode = str(json, "vercode");
    return c;
}

} // namespace

CommonDataSource::CommonDataSource(ZelApp& app)
    : m_app(app) {}

// A path that starts with "http" and is longer than four characters is returned unchanged.
// Anything else is appended to apiURL with no separator added. For example, "a.png" becomes apiURL
// followed directly by "a.png", and the bare string "http" is also prefixed.
QString CommonDataSource::imageURL(const QString& apiURL, const QString& path) {
    if (path.size() > 4 && path.startsWith(QLatin1String("http"))) {
        return path;
    }
    return apiURL + path;
}

// Reads apiURL from the client config on every call, so a changed config applies to later calls.
QString CommonDataSource::getImageURL(const QString& path) const {
    return imageURL(m_app.apiClient().config.apiURL, path);
}

void CommonDataSource::contactsSync(const QString& version, APICompletion<QList<Contacts>> done) {
    RequestConfig config;
    // The version is sent even when empty, which asks for every friend. api_version is always "1".
    config.param = {{"version", JsonUtil::toStd(version)}, {"api_version", "1"}};
    m_app.apiClient().get(QStringLiteral("friend/sync"), config,
                          [this, done = std::move(done)](APIResult<Json> result) {
                              if (!result) {
                                  complete<QList<Contacts>>(done, *result.apiError());
                                  return;
                              }
                              QList<Contacts> list;
                              // A reply that is not an array gives an empty list as success. The
                              // callback reaches m_app through the captured this.
                              if (result.value().is_array()) {
                                  for (const Json& element : result.value()) {
                                      if (element.is_object()) {
                                          list.append(toContacts(element, m_app));
                                      }
                                  }
                              }
                              complete<QList<Contacts>>(done, std::move(list));
                          });
}

void CommonDataSource::searchFriends(const QString& keyword,
                                     APICompletion<QList<ChannelInfoPtr>> done) {
    RequestConfig config;
    // Leaving keyword out calls the same friend/sync endpoint that contactsSync uses, only without
    // a version.
    if (!keyword.isEmpty()) {
        config.param["keyword"] = JsonUtil::toStd(keyword);
    }
    config.param["api_version"] = "1";
    m_app.apiClient().get(
            QStringLiteral("friend/sync"), config,
            [this, done = std::move(done)](APIResult<Json> result) {
                if (!result) {
                    complete<QList<ChannelInfoPtr>>(done, *result.apiError());
                    return;
                }
                QList<ChannelInfoPtr> list;
                if (result.value().is_array()) {
                    for (const Json& element : result.value()) {
                        // Non-objects and entries flagged is_deleted are skipped.
                        if (!element.is_object() || ModelConvert::flag(element, "is_deleted")) {
                            continue;
                        }
                        auto info = std::make_shared<ChannelInfo>();
                        info->channel = Channel(str(element, "uid"), ChannelTypePerson);
                        info->title = str(element, "name");
                        info->logo = m_app.avatarChannel(info->channel);
                        info->mute = ModelConvert::flag(element, "mute");
                        info->top = ModelConvert::flag(element, "top");
                        // orgData keeps the whole element, plus a displayName of remark or, when
                        // remark is empty, name. For example, name "Ann" with remark "" gives
                        // "Ann", while remark "Boss" gives "Boss".
                        info->orgData = element;
                        const QString remark = str(element, "remark");
                        info->orgData["displayName"] =
                                JsonUtil::toStd(remark.isEmpty() ? info->title : remark);
                        list.append(info);
                    }
                }
                complete<QList<ChannelInfoPtr>>(done, std::move(list));
            });
}

void CommonDataSource::deleteFriend(const QString& uid, APICompletion<Json> done) {
    // The uid goes into the path through APIClient::seg, not into a body.
    m_app.apiClient().del(QStringLiteral("friends/") + APIClient::seg(uid), std::move(done));
}

void CommonDataSource::userRemark(const QString& uid, const QString& remark,
                                  APICompletion<Json> done) {
    m_app.apiClient().put(QStringLiteral("friend/remark"),
                          {{"uid", JsonUtil::toStd(uid)}, {"remark", JsonUtil::toStd(remark)}},
                          std::move(done));
}

void CommonDataSource::blacklistAdd(const QString& uid, APICompletion<Json> done) {
    // The target uid is carried only in the path, so the body is null.
    m_app.apiClient().post(QStringLiteral("user/blacklist/") + APIClient::seg(uid), nullptr,
                           std::move(done));
}

void CommonDataSource::blacklistRemove(const QString& uid, APICompletion<Json> done) {
    m_app.apiClient().del(QStringLiteral("user/blacklist/") + APIClient::seg(uid), std::move(done));
}

void CommonDataSource::friendApply(const QString& toUid, const QString& remark,
                                   const QString& vercode, APICompletion<Json> done) {
    m_app.apiClient().post(QStringLiteral("friend/apply"),
                           {{"to_uid", JsonUtil::toStd(toUid)},
                            {"remark", JsonUtil::toStd(remark)},
                            {"vercode", JsonUtil::toStd(vercode)}},
                           std::move(done));
}

void CommonDataSource::friendSure(const QString& token, APICompletion<Json> done) {
    m_app.apiClient().post(QStringLiteral("friend/sure"), {{"token", JsonUtil::toStd(token)}},
                           std::move(done));
}

void CommonDataSource::searchUser(const QString& keyword, APICompletion<Json> done) {
    RequestConfig config;
    config.param = {{"keyword", JsonUtil::toStd(keyword)}};
    m_app.apiClient().get(QStringLiteral("user/search"), config, std::move(done));
}

void CommonDataSource::qrcodeMy(APICompletion<Json> done) {
    m_app.apiClient().get(QStringLiteral("user/qrcode"), std::move(done));
}

void CommonDataSource::userStickerCategory(APICompletion<Json> done) {
    m_app.apiClient().get(QStringLiteral("sticker/user/category"), std::move(done));
}

void CommonDataSource::getStickers(const QString& category, APICompletion<Json> done) {
    RequestConfig config;
    config.param = {{"category", JsonUtil::toStd(category)}};
    m_app.apiClient().get(QStringLiteral("sticker/user/sticker"), config, std::move(done));
}

void CommonDataSource::imConnectAddrs(APICompletion<QStringList> done) {
    // The path users/<uid>/im uses the uid of whoever is logged in when this is called.
    m_app.apiClient().get(QStringLiteral("users/") + APIClient::seg(m_app.loginInfo().uid) +
                                  QStringLiteral("/im"),
                          [done = std::move(done)](APIResult<Json> result) {
                              if (!result) {
                                  complete<QStringList>(done, *result.apiError());
                                  return;
                              }
                              // Prefers wss_addr and falls back to ws_addr. When both are empty,
                              // the result is success with an empty list, not an error.
                              QString addr = str(result.value(), "wss_addr");
                              if (addr.isEmpty()) {
                                  addr = str(result.value(), "ws_addr");
                              }
                              complete<QStringList>(done, addr.isEmpty() ? QStringList()
                                                                         : QStringList{addr});
                          });
}

} // namespace zel
