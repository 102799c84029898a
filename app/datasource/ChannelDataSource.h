#pragma once

#include "app/api/APIError.h"
#include "sdk/model/Channel.h"
#include "sdk/model/ChannelInfo.h"
#include "sdk/model/ConversationExtra.h"
#include <QList>
#include <QStringList>

namespace zel {

class ZelApp;

// Names of editable group fields.
namespace ChannelField {
inline constexpr auto channelName = "name";
inline constexpr auto notice = "notice";
} // namespace ChannelField

struct ChannelQrcodeResp {
    QString qrcode; // text to encode
    Json expire;    // as the server gives it
};

// Groups and per-channel settings. Operations that make no sense for a
// person channel resolve with nothing and send nothing.
class ChannelDataSource {
public:
    explicit ChannelDataSource(ZelApp& app);

    // The reply carries group_no of the new group.
    void createChannel(const QStringList& uids, APICompletion<Json> done);
    void exitChannel(const Channel& channel, APICompletion<Json> done);
    void channelTransferOwner(const Channel& channel, const QString& uid, APICompletion<Json> done);
    void subscriberAttrUpdate(const Channel& channel, const QString& uid, const Json& attributes,
                              APICompletion<Json> done);
    void addSubscribers(const Channel& channel, const QStringList& uids, APICompletion<Json> done);
    void removeSubscribers(const Channel& channel, const QStringList& uids,
                           APICompletion<Json> done);
    void updateField(const Channel& channel, const QString& field, const QString& value,
                     APICompletion<Json> done);
    void updateSetting(const Json& settings, const Channel& channel, APICompletion<Json> done);
    void qrcode(const Channel& channel, APICompletion<ChannelQrcodeResp> done);
    void managerAdd(const Channel& channel, const QStringList& uids, APICompletion<Json> done);
    void managerRemove(const Channel& channel, const QStringList& uids, APICompletion<Json> done);
    void blacklistAdd(const Channel& channel, const QStringList& uids, APICompletion<Json> done);
    void blacklistRemove(const Channel& channel, const QStringList& uids, APICompletion<Json> done);
    // Saved groups.
    void groupSaveList(APICompletion<QList<ChannelInfoPtr>> done);
    void conversationExtraUpdate(const ConversationExtra& extra, APICompletion<Json> done);

private:
    QString groupPath(const Channel& channel) const;

    ZelApp& m_app;
};

} // namespace zel
