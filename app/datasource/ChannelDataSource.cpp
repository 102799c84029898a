/*
 * Turns channel and group operations into business-server calls on the session's API client. Most
 * calls pass their completion straight through; qrcode and groupSaveList convert the JSON reply
 * first. Group endpoints sit under the groups/ path built by groupPath, and ids go through
 * APIClient::seg. Some operations that do not apply to a person channel resolve at once with a
 * null JSON success and send nothing. Uid lists go out as JSON string arrays, wrapped under
 * members or uids except in the manager calls.
 */
#include "app/datasource/ChannelDataSource.h"

#include "app/api/APIClient.h"
#include "app/core/ZelApp.h"
#include "app/datasource/ModelConvert.h"
#include <QTimer>

namespace zel {

namespace {

// Converts each uid to a JSON string in order; an empty list gives [].
Json uidArray(const QStringList& uids) {
    Json array = Json::array();
    for (const QString& uid : uids) {
        array.push_back(JsonUtil::toStd(uid));
    }
    return array;
}

// Resolves with nothing, without a request.
void nothing(const APICompletion<Json>& done) {
    // Completes with a success holding JSON null, so the caller gets success rather than an error.
    complete<Json>(done, APIResult<Json>(Json(nullptr)));
}

} // namespace

ChannelDataSource::ChannelDataSource(ZelApp& app)
    : m_app(app) {}

// Used with no type check by addSubscribers, removeSubscribers, updateField, qrcode and the
// manager and blacklist calls.
QString ChannelDataSource::groupPath(const Channel& channel) const {
    return QStringLiteral("groups/") + APIClient::seg(channel.channelID);
}

void ChannelDataSource::createChannel(const QStringList& uids, APICompletion<Json> done) {
    m_app.apiClient().post(QStringLiteral("group/create"), {{"members", uidArray(uids)}},
                           std::move(done));
}

void ChannelDataSource::exitChannel(const Channel& channel, APICompletion<Json> done) {
    // A person channel has no group to leave, so the call resolves without a request.
    if (channel.channelType == ChannelTypePerson) {
        nothing(done);
        return;
    }
    m_app.apiClient().post(groupPath(channel) + QStringLiteral("/exit"), nullptr, std::move(done));
}

void ChannelDataSource::channelTransferOwner(const Channel& channel, const QString& uid,
                                             APICompletion<Json> done) {
    if (channel.channelType == ChannelTypePerson) {
        nothing(done);
        return;
    }
    m_app.apiClient().post(groupPath(channel) + QStringLiteral("/transfer/") + APIClient::seg(uid),
                           nullptr, std::move(done));
}

void ChannelDataSource::subscriberAttrUpdate(const Channel& channel, const QString& uid,
                                             const Json& attributes, APICompletion<Json> done) {
    if (channel.channelType == ChannelTypePerson) {
        nothing(done);
        return;
    }
    m_app.apiClient().put(groupPath(channel) + QStringLiteral("/members/") + APIClient::seg(uid),
                          attributes.is_object() ? attributes : Json::object(), std::move(done));
}

void ChannelDataSource::addSubscribers(const Channel& channel, const QStringList& uids,
                                       APICompletion<Json> done) {
    m_app.apiClient().post(groupPath(channel) + QStringLiteral("/members"),
                           {{"members", uidArray(uids)}}, std::move(done));
}

void ChannelDataSource::removeSubscribers(const Channel& channel, const QStringList& uids,
                                          APICompletion<Json> done) {
    RequestConfig config;
    // The DELETE carries its body through RequestConfig.data as {"members": [...]}.
    config.data = Json{{"members", uidArray(uids)}};
    m_app.apiClient().del(groupPath(channel) + QStringLiteral("/members"), config, std::move(done));
}

void ChannelDataSource::updateField(const Channel& channel, const QString& field,
                                    const QString& value, APICompletion<Json> done) {
    Json body = Json::object();
    // Sends an object with one key: field "name" with value "Team" gives {"name": "Team"}.
    body[JsonUtil::toStd(field)] = JsonUtil::toStd(value);
    m_app.apiClient().put(groupPath(channel), body, std::move(done));
}

void ChannelDataSource::updateSetting(const Json& settings, const Channel& channel,
                                      APICompletion<Json> done) {
    const Json body = settings.is_object() ? settings : Json::object();
    // Groups and persons have separate setting endpoints; any other channel type resolves with
    // null and sends nothing.
    if (channel.channelType == ChannelTypeGroup) {
        m_app.apiClient().put(groupPath(channel) + QStringLiteral("/setting"), body,
                              std::move(done));
    } else if (channel.channelType == ChannelTypePerson) {
        m_app.apiClient().put(QStringLiteral("users/") + APIClient::seg(channel.channelID) +
                                      QStringLiteral("/setting"),
                              body, std::move(done));
    } else {
        nothing(done);
    }
}

void ChannelDataSource::qrcode(const Channel& channel, APICompletion<ChannelQrcodeResp> done) {
    m_app.apiClient().get(
            groupPath(channel) + QStringLiteral("/qrcode"),
            [done = std::move(done)](APIResult<Json> result) {
                if (!result) {
                    complete<ChannelQrcodeResp>(done, *result.apiError());
                    return;
                }
                ChannelQrcodeResp resp;
                resp.qrcode = JsonUtil::string(result.value(), "qrcode").value_or(QString());
                // expire is copied as raw JSON when present, with no type check; otherwise it
                // keeps its default.
                if (const Json* expire = JsonUtil::field(result.value(), "expire")) {
                    resp.expire = *expire;
                }
                complete<ChannelQrcodeResp>(done, std::move(resp));
            });
}

void ChannelDataSource::managerAdd(const Channel& channel, const QStringList& uids,
                                   APICompletion<Json> done) {
    // The body is the bare uid array, not wrapped in an object as in addSubscribers.
    m_app.apiClient().post(groupPath(channel) + QStringLiteral("/managers"), uidArray(uids),
                           std::move(done));
}

void ChannelDataSource::managerRemove(const Channel& channel, const QStringList& uids,
                                      APICompletion<Json> done) {
    RequestConfig config;
    config.data = uidArray(uids);
    m_app.apiClient().del(groupPath(channel) + QStringLiteral("/managers"), config,
                          std::move(done));
}

void ChannelDataSource::blacklistAdd(const Channel& channel, const QStringList& uids,
                                     APICompletion<Json> done) {
    // Both blacklist calls are POSTs, to separate add and remove paths, with body {"uids": [...]}.
    m_app.apiClient().post(groupPath(channel) + QStringLiteral("/blacklist/add"),
                           {{"uids", uidArray(uids)}}, std::move(done));
}

void ChannelDataSource::blacklistRemove(const Channel& channel, const QStringList& uids,
                                        APICompletion<Json> done) {
    m_app.apiClient().post(groupPath(channel) + QStringLiteral("/blacklist/remove"),
                           {{"uids", uidArray(uids)}}, std::move(done));
}

void ChannelDataSource::groupSaveList(APICompletion<QList<ChannelInfoPtr>> done) {
    RequestConfig config;
    // A limit of 100000 asks for all saved groups in one page.
    config.param = {{"limit", 100000}};
    m_app.apiClient().get(
            QStringLiteral("group/my"), config,
            [this, done = std::move(done)](APIResult<Json> result) {
                if (!result) {
                    complete<QList<ChannelInfoPtr>>(done, *result.apiError());
                    return;
                }
                QList<ChannelInfoPtr> list;
                // A non-array reply gives an empty list, and elements that are not objects are
                // skipped.
                if (result.value().is_array()) {
                    for (const Json& element : result.value()) {
                        if (!element.is_object()) {
                            continue;
                        }
                        auto info = std::make_shared<ChannelInfo>();
                        info->channel =
                                Channel(JsonUtil::string(element, "group_no").value_or(QString()),
                                        ChannelTypeGroup);
                        info->title = JsonUtil::string(element, "name").value_or(QString());
                        // The logo is the URL from avatarChannel, carrying the current avatar tag.
                        info->logo = m_app.avatarChannel(info->channel);
                        info->mute = ModelConvert::flag(element, "mute");
                        info->top = ModelConvert::flag(element, "top");
                        info->orgData = element;
                        const QString remark =
                                JsonUtil::string(element, "remark").value_or(QString());
                        // The raw element is kept, plus a displayName set to the remark when there
                        // is one, otherwise the group name.
                        info->orgData["displayName"] =
                                JsonUtil::toStd(remark.isEmpty() ? info->title : remark);
                        list.append(info);
                    }
                }
                complete<QList<ChannelInfoPtr>>(done, std::move(list));
            });
}

void ChannelDataSource::conversationExtraUpdate(const ConversationExtra& extra,
                                                APICompletion<Json> done) {
    // The path carries both the id and the numeric type, conversations/<id>/<type>/extra; the body
    // sends browse position, kept message seq and offset, and the draft.
    m_app.apiClient().post(QStringLiteral("conversations/") +
                                   APIClient::seg(extra.channel.channelID) + QLatin1Char('/') +
                                   QString::number(extra.channel.channelType) +
                                   QStringLiteral("/extra"),
                           {{"browse_to", extra.browseTo},
                            {"keep_message_seq", extra.keepMessageSeq},
                            {"keep_offset_y", extra.keepOffsetY},
                            {"draft", JsonUtil::toStd(extra.draft)}},
                           std::move(done));
}

} // namespace zel
