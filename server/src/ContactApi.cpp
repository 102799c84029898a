/*
 * Registers the friend, blacklist and friend-application endpoints on the shared HttpApi for the
 * authenticated r.uid. Each handler checks its input and changes relations or applications through
 * Contacts. It then uses the dispatcher to tell the affected users' clients what changed. Two
 * users count as friends only when each follows the other, and an application is accepted later
 * through the token issued when it was sent.
 */
#include "ContactApi.h"

#include "Services.h"

namespace zel::server {

namespace {
// Converts a QString into the std::string that Json values take.
std::string s(const QString& v) {
    return v.toStdString();
}
} // namespace

void ContactApi::install(Services& sv) {
    HttpApi& api = sv.http;

    api.get("friend/sync", HttpApi::User, [&sv](HttpRequest& r) {
        QString keyword = r.param("keyword");
        bool ok = false;
        // A missing or non-numeric version becomes 0, which forces a full list.
        std::int64_t version = r.param("version").toLongLong(&ok);
        if (!ok) {
            version = 0; // first sync sends an empty version
        }
        Json out = Json::array();
        // Only an empty keyword with a version above 0 gets the delta, at most 1000 rows. For
        // example, version 5 returns the rows changed after 5, including rows whose follow fell to
        // 0.
        std::vector<Relation> rows = keyword.isEmpty() && version > 0
                                             ? sv.contacts.changedSince(r.uid, version, 1000)
                                             : sv.contacts.all(r.uid);
        for (const auto& rel : rows) {
            Json u = sv.directory.userObject(r.uid, rel.toUid);
            if (!keyword.isEmpty()) {
                QString name = QString::fromStdString(u.value("name", ""));
                // With a keyword, only followed users whose name or remark contains it are kept.
                if (rel.follow != 1 || !(name.contains(keyword) || rel.remark.contains(keyword))) {
                    continue;
                }
            }
            out.push_back(u);
        }
        return HttpReply::json(out);
    });

    api.del("friends/*", HttpApi::User, [&sv](HttpRequest& r) {
        QString other = r.args[0];
        // unfriend fails when the caller does not follow the other user. On success, both sides
        // are notified.
        if (!sv.contacts.unfriend(r.uid, other)) {
            throw badRequest(QStringLiteral("对方不是你的好友！"));
        }
        sv.dispatcher.commandToMany({r.uid, other}, QStringLiteral("friendDeleted"),
                                    Json::object());
        return HttpReply::ok();
    });

    api.put("friend/remark", HttpApi::User, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        QString uid = json::qstr(b, "uid");
        QString remark = json::qstr(b, "remark");
        if (!sv.users.exists(uid)) {
            throw badRequest(QStringLiteral("用户不存在！"));
        }
        // Remarks over 20 UTF-16 code units are rejected.
        if (remark.size() > 20) {
            throw badRequest(QStringLiteral("备注过长！"));
        }
        sv.contacts.setRemark(r.uid, uid, remark);
        sv.dispatcher.command(r.uid, QStringLiteral("channelUpdate"),
                              Json{{"channel_id", s(uid)}, {"channel_type", 1}});
        return HttpReply::ok();
    });

    api.post("user/blacklist/*", HttpApi::User, [&sv](HttpRequest& r) {
        QString other = r.args[0];
        // Blocking oneself or an unknown user is refused; unblocking below skips these checks.
        if (!sv.users.exists(other) || other == r.uid) {
            throw badRequest(QStringLiteral("用户不存在！"));
        }
        sv.contacts.setBlacklist(r.uid, other, true);
        sv.dispatcher.command(r.uid, QStringLiteral("channelUpdate"),
                              Json{{"channel_id", s(other)}, {"channel_type", 1}});
        return HttpReply::ok();
    });

    api.del("user/blacklist/*", HttpApi::User, [&sv](HttpRequest& r) {
        QString other = r.args[0];
        sv.contacts.setBlacklist(r.uid, other, false);
        sv.dispatcher.command(r.uid, QStringLiteral("channelUpdate"),
                              Json{{"channel_id", s(other)}, {"channel_type", 1}});
        return HttpReply::ok();
    });

    api.post("friend/apply", HttpApi::User, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        QString to = json::qstr(b, "to_uid");
        QString remark = json::qstr(b, "remark");
        if (!sv.users.exists(to) || to == r.uid) {
            throw badRequest(QStringLiteral("用户不存在！"));
        }
        if (remark.size() > 100) {
            throw badRequest(QStringLiteral("申请内容过长！"));
        }
        // A one-way follow does not count, so a user followed by only one side may apply again.
        if (sv.contacts.isFriend(r.uid, to) && sv.contacts.isFriend(to, r.uid)) {
            throw badRequest(QStringLiteral("你们已经是好友了！"));
        }
        // Only who learned of the user through search, a group, a card or a
        // QR code holds a valid code.
        QString source = sv.directory.checkVercode(to, json::qstr(b, "vercode"));
        if (source.isEmpty()) {
            throw badRequest(QStringLiteral("验证码无效，请通过搜索或名片添加！"));
        }
        // A blocked sender gets the same success reply, but no application is stored or delivered,
        // so the block stays hidden.
        if (sv.contacts.blocks(to, r.uid)) {
            return HttpReply::ok(); // silently dropped, as if sent
        }
        // A repeat application replaces the token, so only the latest token can be accepted.
        QString token = sv.contacts.apply(r.uid, to, remark, source);
        sv.dispatcher.command(to, QStringLiteral("friendRequest"),
                              Json{{"apply_uid", s(r.uid)},
                                   {"apply_name", s(sv.users.name(r.uid))},
                                   {"remark", s(remark)},
                                   {"token", s(token)}},
                              r.uid, 1, r.uid);
        return HttpReply::ok();
    });

    api.get("friend/apply", HttpApi::User, [&sv](HttpRequest& r) {
        // A page_index that is missing or below 1 becomes 1. page_size is clamped to 1..1000 and
        // defaults to 20 when absent, so page 3 of size 20 skips 40 rows.
        int page = std::max(1, r.param("page_index").toInt());
        int size = std::clamp(r.param("page_size").toInt(), 1, 1000);
        if (r.param("page_size").isEmpty()) {
            size = 20;
        }
        Json out = Json::array();
        for (const auto& a : sv.contacts.applies(r.uid, (page - 1) * size, size)) {
            out.push_back(Json{{"uid", s(a.uid)},
                               {"to_uid", s(a.fromUid)},
                               {"to_name", s(sv.users.name(a.fromUid))},
                               {"remark", s(a.remark)},
                               {"token", s(a.token)},
                               {"status", a.status},
                               {"created_at", s(Directory::formatTime(a.createdAt))}});
        }
        return HttpReply::json(out);
    });

    api.del("friend/apply/*", HttpApi::User, [&sv](HttpRequest& r) {
        sv.contacts.deleteApply(r.uid, r.args[0]);
        return HttpReply::ok();
    });

    api.post("friend/sure", HttpApi::User, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        // The token is searched only among applications addressed to the caller, and an empty
        // token never matches.
        auto apply = sv.contacts.applyByToken(r.uid, json::qstr(b, "token"));
        if (!apply) {
            throw badRequest(QStringLiteral("好友申请不存在或已失效！"));
        }
        // Both directions are set to follow, and each side takes the application's source only if
        // it had none.
        sv.contacts.makeFriends(r.uid, apply->fromUid, apply->sourceDesc, apply->sourceDesc);
        sv.contacts.markApplyAccepted(r.uid, apply->fromUid);
        Json param{{"to_uid", s(apply->fromUid)}, {"from_uid", s(r.uid)}};
        sv.dispatcher.commandToMany({r.uid, apply->fromUid}, QStringLiteral("friendAccept"), param);
        return HttpReply::ok();
    });
}

} // namespace zel::server
