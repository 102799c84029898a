/*
 * Builds the JSON objects that clients receive for users, person and group channels, group
 * members, message extras and messages, always as seen by one viewer. Each builder reads records
 * from Users, Contacts, Groups and Messages, plus online state from the delivery service when one
 * exists. The channel-info methods call the matching object builder and reshape its fields into a
 * common channel layout. vercode() and checkVercode() encode and decode the "<user code>@<source
 * number>" strings that record how a friend was found.
 */
#include "Directory.h"

#include "Contacts.h"
#include "Groups.h"
#include "Messages.h"
#include "Users.h"

#include <QDateTime>

namespace zel::server {

namespace {
std::string s(const QString& v) {
    return v.toStdString();
}
} // namespace

Directory::Directory(ServerContext& ctx, Users& users, Contacts& contacts, Groups& groups,
                     Messages& messages)
    : m_ctx(ctx)
    , m_users(users)
    , m_contacts(contacts)
    , m_groups(groups)
    , m_messages(messages) {}

// Seconds since the epoch are formatted in the server's local time zone.
QString Directory::formatTime(std::int64_t secs) {
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Returns an empty string for an unknown uid. Otherwise it returns the stored code plus '@' and
// the numeric source, which checkVercode() later splits.
QString Directory::vercode(const QString& uid, VercodeSource source) {
    auto u = m_users.find(uid);
    if (!u) {
        return {};
    }
    return u->vercode + '@' + QString::number(static_cast<int>(source));
}

// Splits at the first '@'. The index test rejects a missing '@' (-1) and an empty code before it
// (0). The prefix must equal the user's current code, otherwise the result is empty. A recognised
// source number maps to its description and any other suffix falls to the default text.
QString Directory::checkVercode(const QString& uid, const QString& code) {
    auto u = m_users.find(uid);
    int at = code.indexOf('@');
    if (!u || at <= 0 || code.left(at) != u->vercode) {
        return {};
    }
    switch (code.mid(at + 1).toInt()) {
    case static_cast<int>(VercodeSource::Search):
        return QStringLiteral("通过搜索添加");
    case static_cast<int>(VercodeSource::Group):
        return QStringLiteral("通过群聊添加");
    case static_cast<int>(VercodeSource::Card):
        return QStringLiteral("通过名片添加");
    case static_cast<int>(VercodeSource::QrCode):
        return QStringLiteral("通过扫一扫添加");
    default:
        return QStringLiteral("通过其他方式添加");
    }
}

// Still answers for an unknown uid, with empty profile fields and status 0. mine is the viewer's
// side of the relation and theirs is the other user's side. be_deleted means the viewer follows
// them but they no longer follow back. The vercode is filled only for friends (follow == 1).
// is_deleted is 0 only while the viewer follows or blacklists them.
Json Directory::userObject(const QString& viewer, const QString& uid) {
    auto u = m_users.find(uid);
    Relation mine = m_contacts.relation(viewer, uid);
    Relation theirs = m_contacts.relation(uid, viewer);
    PersonSetting st = m_contacts.setting(viewer, uid);
    bool online = m_ctx.delivery && m_ctx.delivery->isOnline(uid);
    Json j{{"uid", s(uid)},
           {"name", u ? s(u->name) : std::string()},
           {"remark", s(mine.remark)},
           {"logo", s("users/" + uid + "/avatar")},
           {"mute", st.mute},
           {"top", st.top},
           {"receipt", st.receipt},
           {"online", online ? 1 : 0},
           {"last_offline", u ? u->lastOffline : 0},
           {"short_no", u ? s(u->shortNo) : std::string()},
           {"sex", u ? u->sex : 0},
           {"category", u ? s(u->category) : std::string()},
           {"robot", u ? u->robot : 0},
           {"follow", mine.follow},
           {"status", mine.blacklist ? 2 : (u ? 1 : 0)},
           {"be_deleted", (mine.follow == 1 && theirs.follow != 1) ? 1 : 0},
           {"be_blacklist", theirs.blacklist},
           {"source_desc", s(mine.sourceDesc)},
           {"vercode", mine.follow == 1 ? s(vercode(uid, VercodeSource::Card)) : std::string()},
           {"chat_pwd_on", 0},
           {"screenshot", 0},
           {"revoke_remind", 0},
           {"version", mine.version},
           {"is_deleted", (mine.follow == 1 || mine.blacklist == 1) ? 0 : 1},
           {"created_at", s(formatTime(mine.createdAt))}};
    return j;
}

// Field names change here: "top" becomes "stick", and profile-only fields move into "extra".
// Group-only fields are fixed at neutral values.
Json Directory::personChannelInfo(const QString& viewer, const QString& uid) {
    Json u = userObject(viewer, uid);
    Json extra{{"short_no", u["short_no"]}, {"sex", u["sex"]},  {"source_desc", u["source_desc"]},
               {"vercode", u["vercode"]},   {"chat_pwd_on", 0}, {"screenshot", 0},
               {"revoke_remind", 0}};
    return Json{{"channel", {{"channel_id", s(uid)}, {"channel_type", 1}}},
                {"name", u["name"]},
                {"logo", u["logo"]},
                {"remark", u["remark"]},
                {"mute", u["mute"]},
                {"stick", u["top"]},
                {"receipt", u["receipt"]},
                {"robot", u["robot"]},
                {"online", u["online"]},
                {"last_offline", u["last_offline"]},
                {"status", u["status"]},
                {"follow", u["follow"]},
                {"be_deleted", u["be_deleted"]},
                {"be_blacklist", u["be_blacklist"]},
                {"category", u["category"]},
                {"notice", ""},
                {"save", 0},
                {"forbidden", 0},
                {"invite", 0},
                {"extra", extra}};
}

// A member record marked deleted counts as having quit, with role 0, the same as having no record
// at all.
Json Directory::groupObject(const QString& viewer, const QString& groupNo) {
    auto g = m_groups.find(groupNo);
    GroupSetting st = m_groups.setting(groupNo, viewer);
    auto me = m_groups.member(groupNo, viewer);
    return Json{{"group_no", s(groupNo)},
                {"name", g ? s(g->name) : std::string()},
                {"remark", ""},
                {"logo", s("groups/" + groupNo + "/avatar")},
                {"notice", g ? s(g->notice) : std::string()},
                {"mute", st.mute},
                {"top", st.top},
                {"save", st.save},
                {"receipt", st.receipt},
                {"forbidden", g ? g->forbidden : 0},
                {"invite", g ? g->invite : 0},
                {"forbidden_add_friend", g ? g->forbiddenAddFriend : 0},
                {"creator", g ? s(g->creator) : std::string()},
                {"member_count", m_groups.memberCount(groupNo)},
                {"role", me && !me->isDeleted ? me->role : 0},
                {"quit", me && !me->isDeleted ? 0 : 1},
                {"status", g ? g->status : 0},
                {"version", g ? g->version : 0},
                {"created_at", g ? s(formatTime(g->createdAt)) : std::string()}};
}

// Person-only fields get fixed values, and the member count, creator and the viewer's role go into
// "extra".
Json Directory::groupChannelInfo(const QString& viewer, const QString& groupNo) {
    Json g = groupObject(viewer, groupNo);
    Json extra{{"forbidden_add_friend", g["forbidden_add_friend"]},
               {"member_count", g["member_count"]},
               {"creator", g["creator"]},
               {"role", g["role"]},
               {"quit", g["quit"]}};
    return Json{{"channel", {{"channel_id", s(groupNo)}, {"channel_type", 2}}},
                {"name", g["name"]},
                {"logo", g["logo"]},
                {"remark", g["remark"]},
                {"mute", g["mute"]},
                {"stick", g["top"]},
                {"receipt", g["receipt"]},
                {"robot", 0},
                {"online", 0},
                {"last_offline", 0},
                {"status", g["status"]},
                {"follow", 0},
                {"be_deleted", 0},
                {"be_blacklist", 0},
                {"category", ""},
                {"notice", g["notice"]},
                {"save", g["save"]},
                {"forbidden", g["forbidden"]},
                {"invite", g["invite"]},
                {"extra", extra}};
}

// "id" reuses the member version. A Group-source vercode is included only when the caller allows
// it.
Json Directory::memberObject(const QString& viewer, const MemberRecord& m, bool canSeeVercode) {
    auto u = m_users.find(m.uid);
    Q_UNUSED(viewer);
    return Json{
            {"id", m.version},
            {"uid", s(m.uid)},
            {"group_no", s(m.groupNo)},
            {"name", u ? s(u->name) : std::string()},
            {"remark", s(m.remark)},
            {"role", m.role},
            {"version", m.version},
            {"is_deleted", m.isDeleted},
            {"status", m.status},
            {"vercode", canSeeVercode ? s(vercode(m.uid, VercodeSource::Group)) : std::string()},
            {"invite_uid", s(m.inviteUid)},
            {"robot", u ? u->robot : 0},
            {"created_at", s(formatTime(m.createdAt))},
            {"updated_at", s(formatTime(m.updatedAt))}};
}

// In a group every member except the sender can read the message. In a person chat only one other
// can. For example, 5 members with 2 reads gives 4 - 2 = 2 unread, and a person message with 1
// read gives 0. The result never drops below zero.
int Directory::unreadCountOf(const MessageRecord& m, int readedCount) {
    int others = m.channelType == 2
                         ? std::max(0, static_cast<int>(m_groups.memberCount(m.channelKey)) - 1)
                         : 1;
    return std::max(0, others - readedCount);
}

// The read flag and time are the viewer's own. The read and unread counts cover everyone. Without
// a message record, unread_count is 0.
Json Directory::extraObject(const ExtraRecord& e, const MessageRecord* m, const QString& viewer) {
    auto readAt = m_messages.readAt(viewer, e.messageId);
    Json j{{"message_id", e.messageId},
           {"message_id_str", std::to_string(e.messageId)},
           {"message_seq", e.seq},
           {"readed", readAt ? 1 : 0},
           {"readed_at", readAt ? *readAt : 0},
           {"readed_count", e.readedCount},
           {"unread_count", m ? unreadCountOf(*m, e.readedCount) : 0},
           {"revoke", e.revoke},
           {"revoker", s(e.revoker)},
           {"extra_version", e.extraVersion},
           {"edited_at", e.editedAt}};
    // An edit is attached only when it is non-empty and parses as JSON; anything else is left out
    // without error.
    if (!e.contentEdit.isEmpty()) {
        if (auto edit = json::parse(e.contentEdit)) {
            j["content_edit"] = *edit;
        }
    }
    return j;
}

// An unparsable or non-object payload becomes an empty object, so clients always get an object.
// channel_id is translated for the viewer. Revoke defaults to 0 and message_extra is added only
// when an extra record exists.
Json Directory::messageObject(const MessageRecord& m, const QString& viewer, bool deleted) {
    Json payload = json::parse(m.payload).value_or(Json::object());
    if (!payload.is_object()) {
        payload = Json::object();
    }
    auto extra = m_messages.extra(m.messageId);
    Json j{{"header", {{"no_persist", 0}, {"red_dot", m.redDot}, {"sync_once", 0}}},
           {"setting", m.setting},
           {"message_id", m.messageId},
           {"message_idstr", std::to_string(m.messageId)},
           {"client_msg_no", s(m.clientMsgNo)},
           {"client_seq", 0},
           {"message_seq", m.seq},
           {"from_uid", s(m.fromUid)},
           {"channel_id", s(Messages::viewChannelId(m.channelKey, m.channelType, viewer))},
           {"channel_type", m.channelType},
           {"timestamp", m.timestamp},
           {"payload", payload},
           {"is_deleted", deleted ? 1 : 0},
           {"revoke", extra ? extra->revoke : 0}};
    if (extra) {
        j["message_extra"] = extraObject(*extra, &m, viewer);
    }
    return j;
}

} // namespace zel::server
