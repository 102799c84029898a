/*
 * Registers the group HTTP routes: creating, listing and editing groups, membership, roles, the
 * member blacklist, QR code joins and the group avatar. Most handlers first check rights with
 * requireGroup, requireMember or requireManager, which throw and so end the request. They then
 * change Groups, post a system message through Dispatcher where the change should appear in the
 * chat, and send memberUpdate or channelUpdate commands so clients fetch again. memberUpdate goes
 * to the members read after the change plus any extra uids passed in, so removed or leaving users
 * hear of it too.
 */
#include "GroupApi.h"

#include "Avatar.h"
#include "Services.h"

#include <QDateTime>

namespace zel::server {

namespace {
std::string s(const QString& v) {
    return v.toStdString();
}

GroupRecord requireGroup(Services& sv, const QString& no) {
    auto g = sv.groups.find(no);
    if (!g) {
        throw badRequest(QStringLiteral("群不存在！"));
    }
    return *g;
}

// A deleted member row counts as not a member. The group is checked first, so a missing group
// reports as missing rather than as a lack of membership.
MemberRecord requireMember(Services& sv, const QString& no, const QString& uid) {
    requireGroup(sv, no);
    auto m = sv.groups.member(no, uid);
    if (!m || m->isDeleted) {
        throw forbidden(QStringLiteral("你不是群成员！"));
    }
    return *m;
}

MemberRecord requireManager(Services& sv, const QString& no, const QString& uid) {
    MemberRecord m = requireMember(sv, no, uid);
    if (m.role != RoleOwner && m.role != RoleManager) {
        throw forbidden(QStringLiteral("只有群主或管理员才能操作！"));
    }
    return m;
}

// Needs a string list of 1 to 1000 entries and drops repeats while keeping order: ["a","b","a"]
// gives ["a","b"]. The size limit is checked before repeats are dropped.
QStringList uidList(const Json& value) {
    auto list = json::strList(value);
    if (!list || list->empty() || list->size() > 1000) {
        throw badRequest(QStringLiteral("成员列表有误！"));
    }
    QStringList out;
    for (const auto& u : *list) {
        QString uid = QString::fromStdString(u);
        if (!out.contains(uid)) {
            out << uid;
        }
    }
    return out;
}

QStringList membersField(const Json& b, const char* key) {
    auto it = b.find(key);
    if (it == b.end()) {
        throw badRequest(QStringLiteral("成员列表有误！"));
    }
    return uidList(*it);
}

// One {uid, name} entry per uid, in order; callers put the actor first so that entry 0 lines up
// with {0} in their templates.
Json namesOf(Services& sv, const QStringList& uids) {
    Json extra = Json::array();
    for (const QString& uid : uids) {
        extra.push_back(Json{{"uid", s(uid)}, {"name", s(sv.users.name(uid))}});
    }
    return extra;
}

// Example: from 1 and count 3 give "{1}、{2}、{3}".
QString placeholders(int from, int count) {
    QStringList parts;
    for (int i = 0; i < count; ++i) {
        parts << QStringLiteral("{%1}").arg(from + i);
    }
    return parts.join(QStringLiteral("、"));
}

void memberUpdate(Services& sv, const QString& no, QStringList extra = {}) {
    QStringList uids = sv.groups.memberUids(no);
    for (const QString& u : extra) {
        if (!uids.contains(u)) {
            uids << u;
        }
    }
    sv.dispatcher.commandToMany(uids, QStringLiteral("memberUpdate"), Json{{"group_no", s(no)}});
}

void channelUpdate(Services& sv, const QString& no) {
    sv.dispatcher.commandToMany(sv.groups.memberUids(no), QStringLiteral("channelUpdate"),
                                Json{{"channel_id", s(no)}, {"channel_type", 2}});
}

// Nothing is posted when no one was added. The inviter leads the names list to match {0}, and the
// added uids fill {1} onward.
void addedMessage(Services& sv, const QString& no, const QString& inviter,
                  const QStringList& added) {
    if (added.isEmpty()) {
        return;
    }
    QStringList all{inviter};
    all << added;
    sv.dispatcher.systemMessage(
            no, 1002, inviter,
            QStringLiteral("{0}邀请%1加入了群聊").arg(placeholders(1, added.size())),
            namesOf(sv, all));
}
} // namespace

void GroupApi::install(Services& sv) {
    HttpApi& api = sv.http;

    // The creator is removed before the emptiness check, so a list holding only the creator is
    // refused. Without a name, one is built from the creator plus up to three members, joined and
    // cut to 20 characters.
    api.post("group/create", HttpApi::User, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        QStringList members = membersField(b, "members");
        members.removeAll(r.uid);
        for (const QString& uid : members) {
            if (!sv.users.exists(uid)) {
                throw badRequest(QStringLiteral("成员不存在！"));
            }
        }
        if (members.isEmpty()) {
            throw badRequest(QStringLiteral("请至少选择一位成员！"));
        }
        QString name = json::qstr(b, "name").trimmed();
        if (name.isEmpty()) {
            QStringList names{sv.users.name(r.uid)};
            for (const QString& uid : members.mid(0, 3)) {
                names << sv.users.name(uid);
            }
            name = names.join(QStringLiteral("、")).left(20);
        }
        QString no = sv.groups.create(r.uid, name, {});
        QStringList added = sv.groups.addMembers(no, r.uid, members);
        addedMessage(sv, no, r.uid, added);
        memberUpdate(sv, no);
        return HttpReply::json(Json{{"group_no", s(no)}, {"name", s(name)}});
    });

    // Only groups the caller has saved (setting save == 1) are listed.
    api.get("group/my", HttpApi::User, [&sv](HttpRequest& r) {
        Json out = Json::array();
        for (const auto& g : sv.groups.groupsOf(r.uid)) {
            if (sv.groups.setting(g.groupNo, r.uid).save == 1) {
                out.push_back(sv.directory.groupObject(r.uid, g.groupNo));
            }
        }
        return HttpReply::json(out);
    });

    api.get("groups/*", HttpApi::User, [&sv](HttpRequest& r) {
        requireMember(sv, r.args[0], r.uid);
        return HttpReply::json(sv.directory.groupObject(r.uid, r.args[0]));
    });

    // Vercodes are shown when the group allows adding friends or the caller is owner or manager.
    api.get("groups/*/members", HttpApi::User, [&sv](HttpRequest& r) {
        requireMember(sv, r.args[0], r.uid);
        auto g = requireGroup(sv, r.args[0]);
        bool manager = sv.groups.isManagerOrOwner(g.groupNo, r.uid);
        Json out = Json::array();
        for (const auto& m : sv.groups.members(g.groupNo, false)) {
            out.push_back(sv.directory.memberObject(r.uid, m, !g.forbiddenAddFriend || manager));
        }
        return HttpReply::json(out);
    });

    api.get("groups/*/membersync", HttpApi::User, [&sv](HttpRequest& r) {
        // Former members keep reading the list up to their leaving.
        auto g = requireGroup(sv, r.args[0]);
        if (!sv.groups.member(g.groupNo, r.uid)) {
            throw forbidden(QStringLiteral("你不是群成员！"));
        }
        bool manager = sv.groups.isManagerOrOwner(g.groupNo, r.uid);
        // The limit is clamped to 1..10000, and an absent limit means 10000; a non-numeric one
        // becomes 1 because toInt yields 0. A missing version reads as 0.
        int limit = std::clamp(r.param("limit").toInt(), 1, 10000);
        if (r.param("limit").isEmpty()) {
            limit = 10000;
        }
        Json out = Json::array();
        for (const auto& m :
             sv.groups.membersSince(g.groupNo, r.param("version").toLongLong(), limit)) {
            out.push_back(sv.directory.memberObject(r.uid, m, !g.forbiddenAddFriend || manager));
        }
        return HttpReply::json(out);
    });

    api.post("groups/*/members", HttpApi::User, [&sv](HttpRequest& r) {
        QString no = r.args[0];
        MemberRecord me = requireMember(sv, no, r.uid);
        auto g = requireGroup(sv, no);
        // With invite on, only owners and managers may add members, and every uid must exist
        // before any of them is added.
        if (g.invite && me.role == RoleNormal) {
            throw forbidden(QStringLiteral("群聊邀请确认已开启，只有群主或管理员才能邀请！"));
        }
        QStringList uids = membersField(r.jsonObject(), "members");
        for (const QString& uid : uids) {
            if (!sv.users.exists(uid)) {
                throw badRequest(QStringLiteral("成员不存在！"));
            }
        }
        QStringList added = sv.groups.addMembers(no, r.uid, uids);
        addedMessage(sv, no, r.uid, added);
        memberUpdate(sv, no);
        return HttpReply::ok();
    });

    api.del("groups/*/members", HttpApi::User, [&sv](HttpRequest& r) {
        QString no = r.args[0];
        MemberRecord me = requireManager(sv, no, r.uid);
        QStringList uids = membersField(r.jsonObject(), "members");
        // The request is refused as a whole if any uid is the caller, the owner, or a manager
        // while the caller is not owner. These checks all run before removeMembers, so a refusal
        // removes no one.
        for (const QString& uid : uids) {
            auto m = sv.groups.member(no, uid);
            if (uid == r.uid || (m && m->role == RoleOwner) ||
                (m && m->role == RoleManager && me.role != RoleOwner)) {
                throw forbidden(QStringLiteral("不能移除该成员！"));
            }
        }
        QStringList removed = sv.groups.removeMembers(no, uids);
        if (!removed.isEmpty()) {
            QStringList all{r.uid};
            all << removed;
            sv.dispatcher.systemMessage(
                    no, 1003, r.uid,
                    QStringLiteral("{0}将%1移出了群聊").arg(placeholders(1, removed.size())),
                    namesOf(sv, all));
        }
        // The removed uids are added so they still get memberUpdate after leaving the member list.
        memberUpdate(sv, no, removed);
        return HttpReply::ok();
    });

    api.put("groups/*/members/*", HttpApi::User, [&sv](HttpRequest& r) {
        QString no = r.args[0];
        QString uid = r.args[1];
        requireMember(sv, no, r.uid);
        if (uid != r.uid) {
            throw forbidden(QStringLiteral("只能修改自己的群昵称！"));
        }
        Json b = r.jsonObject();
        auto remark = json::str(b, "remark");
        // The 20-character limit counts UTF-16 code units of the QString.
        if (!remark || QString::fromStdString(*remark).size() > 20) {
            throw badRequest(QStringLiteral("群昵称有误！"));
        }
        sv.groups.setMemberRemark(no, uid, QString::fromStdString(*remark));
        memberUpdate(sv, no);
        return HttpReply::ok();
    });

    api.put("groups/*", HttpApi::User, [&sv](HttpRequest& r) {
        QString no = r.args[0];
        requireManager(sv, no, r.uid);
        Json b = r.jsonObject();
        // One change per request: name wins when both name and notice are present.
        if (auto name = json::str(b, "name")) {
            QString n = QString::fromStdString(*name).trimmed();
            if (n.isEmpty() || n.size() > 20) {
                throw badRequest(QStringLiteral("群名称须为1到20个字符！"));
            }
            sv.groups.updateName(no, n);
            // The second extra entry carries the new name with an empty uid, filling {1}.
            sv.dispatcher.systemMessage(
                    no, 1005, r.uid, QStringLiteral("{0}修改群名为“{1}”"),
                    Json::array({{{"uid", s(r.uid)}, {"name", s(sv.users.name(r.uid))}},
                                 {{"uid", ""}, {"name", s(n)}}}));
        } else if (auto notice = json::str(b, "notice")) {
            QString n = QString::fromStdString(*notice);
            if (n.size() > 400) {
                throw badRequest(QStringLiteral("群公告不能超过400个字符！"));
            }
            sv.groups.updateNotice(no, n);
            sv.dispatcher.systemMessage(no, 1005, r.uid, QStringLiteral("{0}更新了群公告"),
                                        namesOf(sv, {r.uid}));
        } else {
            throw badRequest(QStringLiteral("没有可修改的内容！"));
        }
        channelUpdate(sv, no);
        return HttpReply::ok();
    });

    api.put("groups/*/setting", HttpApi::User, [&sv](HttpRequest& r) {
        QString no = r.args[0];
        MemberRecord me = requireMember(sv, no, r.uid);
        Json b = r.jsonObject();
        if (b.empty()) {
            throw badRequest(QStringLiteral("没有可修改的设置！"));
        }
        bool groupWide = false;
        // Each value must be an integer, and anything other than 1 is stored as 0. The three
        // group-wide flags need owner or manager; any other key is saved as the caller's own
        // setting.
        for (auto it = b.begin(); it != b.end(); ++it) {
            auto v = json::i64(b, it.key().c_str());
            if (!v) {
                throw badRequest(QStringLiteral("设置值有误！"));
            }
            QString key = QString::fromStdString(it.key());
            int value = *v == 1 ? 1 : 0;
            if (key == "forbidden" || key == "invite" || key == "forbidden_add_friend") {
                if (me.role != RoleOwner && me.role != RoleManager) {
                    throw forbidden(QStringLiteral("只有群主或管理员才能修改！"));
                }
                sv.groups.updateFlag(no, key, value);
                groupWide = true;
            } else {
                sv.groups.updateSetting(no, r.uid, key, value);
            }
        }
        // A group-wide change is announced to every member; a personal setting goes only to the
        // caller's devices.
        if (groupWide) {
            channelUpdate(sv, no);
        } else {
            sv.dispatcher.command(r.uid, QStringLiteral("channelUpdate"),
                                  Json{{"channel_id", s(no)}, {"channel_type", 2}});
        }
        return HttpReply::ok();
    });

    api.post("groups/*/exit", HttpApi::User, [&sv](HttpRequest& r) {
        QString no = r.args[0];
        MemberRecord me = requireMember(sv, no, r.uid);
        // before is read ahead of removal so the leaver also receives memberUpdate.
        QStringList before = sv.groups.memberUids(no);
        // An owner who is the only member leaves without any handoff, since the loop finds no one
        // else.
        if (me.role == RoleOwner) {
            // The owner's role goes to the longest-standing remaining member.
            for (const auto& m : sv.groups.members(no, false)) {
                if (m.uid != r.uid) {
                    sv.groups.setRole(no, m.uid, RoleOwner);
                    break;
                }
            }
        }
        sv.groups.removeMembers(no, {r.uid});
        memberUpdate(sv, no, before);
        return HttpReply::ok();
    });

    api.post("groups/*/transfer/*", HttpApi::User, [&sv](HttpRequest& r) {
        QString no = r.args[0];
        QString to = r.args[1];
        MemberRecord me = requireMember(sv, no, r.uid);
        if (me.role != RoleOwner) {
            throw forbidden(QStringLiteral("只有群主才能转让群！"));
        }
        if (to == r.uid || !sv.groups.isMember(no, to)) {
            throw badRequest(QStringLiteral("新群主须为群成员！"));
        }
        // The new owner is set before the old one is demoted, so the group always has an owner
        // between the two calls.
        sv.groups.setRole(no, to, RoleOwner);
        sv.groups.setRole(no, r.uid, RoleNormal);
        sv.dispatcher.systemMessage(no, 1008, r.uid, QStringLiteral("{0}已成为新群主"),
                                    namesOf(sv, {to}));
        memberUpdate(sv, no);
        return HttpReply::ok();
    });

    api.post("groups/*/managers", HttpApi::User, [&sv](HttpRequest& r) {
        QString no = r.args[0];
        MemberRecord me = requireMember(sv, no, r.uid);
        if (me.role != RoleOwner) {
            throw forbidden(QStringLiteral("只有群主才能设置管理员！"));
        }
        // The body is a bare JSON array. Only RoleNormal members are promoted and others are left
        // as they are; an unknown or deleted uid throws partway through the list.
        for (const QString& uid : uidList(r.jsonArray())) {
            auto m = sv.groups.member(no, uid);
            if (!m || m->isDeleted) {
                throw badRequest(QStringLiteral("成员不存在！"));
            }
            if (m->role == RoleNormal) {
                sv.groups.setRole(no, uid, RoleManager);
            }
        }
        memberUpdate(sv, no);
        return HttpReply::ok();
    });

    api.del("groups/*/managers", HttpApi::User, [&sv](HttpRequest& r) {
        QString no = r.args[0];
        MemberRecord me = requireMember(sv, no, r.uid);
        if (me.role != RoleOwner) {
            throw forbidden(QStringLiteral("只有群主才能设置管理员！"));
        }
        // Uids that are unknown, deleted or not managers are passed over without error.
        for (const QString& uid : uidList(r.jsonArray())) {
            auto m = sv.groups.member(no, uid);
            if (m && !m->isDeleted && m->role == RoleManager) {
                sv.groups.setRole(no, uid, RoleNormal);
            }
        }
        memberUpdate(sv, no);
        return HttpReply::ok();
    });

    // Shared by add and remove. Only adding is restricted: it refuses the owner, the caller and,
    // unless the caller is owner, other managers. Removal may clear anyone who is a current
    // member.
    auto blacklist = [&sv](HttpRequest& r, bool on) {
        QString no = r.args[0];
        MemberRecord me = requireManager(sv, no, r.uid);
        for (const QString& uid : membersField(r.jsonObject(), "uids")) {
            auto m = sv.groups.member(no, uid);
            if (!m || m->isDeleted) {
                throw badRequest(QStringLiteral("成员不存在！"));
            }
            if (on && (m->role == RoleOwner || (m->role == RoleManager && me.role != RoleOwner) ||
                       uid == r.uid)) {
                throw forbidden(QStringLiteral("不能拉黑该成员！"));
            }
            sv.groups.setStatus(no, uid, on ? MemberBlacklist : MemberNormal);
        }
        memberUpdate(sv, no);
        return HttpReply::ok();
    };
    api.post("groups/*/blacklist/add", HttpApi::User,
             [blacklist](HttpRequest& r) { return blacklist(r, true); });
    api.post("groups/*/blacklist/remove", HttpApi::User,
             [blacklist](HttpRequest& r) { return blacklist(r, false); });

    api.get("groups/*/qrcode", HttpApi::User, [&sv](HttpRequest& r) {
        QString no = r.args[0];
        requireMember(sv, no, r.uid);
        int days = sv.ctx.config.groupQrDays;
        // Example: groupQrDays 7 gives now + 604800 seconds; the expiry is shown to the client as
        // month and day only.
        std::int64_t expireAt = sv.ctx.now() + days * 86400LL;
        QString code = sv.groups.createQrCode(no, r.uid, expireAt);
        QString expire =
                QDateTime::fromSecsSinceEpoch(expireAt).toString(QStringLiteral("MM月dd日"));
        return HttpReply::json(Json{{"day", days},
                                    {"qrcode", s(sv.httpBase + "qrcode/group/" + code)},
                                    {"expire", s(expire)}});
    });

    // What a scanned QR code of this server stands for (the phone side).
    api.get("qrcode/*/*", HttpApi::User, [&sv](HttpRequest& r) {
        // A group code resolves to its group; a user code is answered without checking the vercode
        // parameter, which is only echoed back.
        QString kind = r.args[0];
        if (kind == QLatin1String("group")) {
            QString no = sv.groups.groupOfQrCode(r.args[1]);
            if (no.isEmpty()) {
                throw badRequest(QStringLiteral("二维码已过期！"));
            }
            return HttpReply::json(Json{{"type", "group"},
                                        {"data",
                                         {{"group_no", s(no)},
                                          {"name", s(sv.groups.find(no)->name)},
                                          {"auth_code", s(r.args[1])}}}});
        }
        if (kind == QLatin1String("user")) {
            if (!sv.users.exists(r.args[1])) {
                throw badRequest(QStringLiteral("用户不存在！"));
            }
            return HttpReply::json(
                    Json{{"type", "userInfo"},
                         {"data", {{"uid", s(r.args[1])}, {"vercode", s(r.param("vercode"))}}}});
        }
        throw badRequest(QStringLiteral("无法识别的二维码！"));
    });

    api.post("groups/*/scanjoin", HttpApi::User, [&sv](HttpRequest& r) {
        QString no = r.args[0];
        auto g = requireGroup(sv, no);
        // The auth code must resolve to this very group. Turning on invite blocks scanning, and a
        // blacklisted member row stays blocked.
        if (sv.groups.groupOfQrCode(r.param("auth_code")) != no) {
            throw badRequest(QStringLiteral("二维码已过期！"));
        }
        if (g.invite) {
            throw forbidden(QStringLiteral("该群已开启进群验证，只可通过邀请进群"));
        }
        auto m = sv.groups.member(no, r.uid);
        if (m && m->status == MemberBlacklist) {
            throw forbidden(QStringLiteral("你已被该群拉黑！"));
        }
        // The caller is passed as both inviter and new member; nothing is posted when addMembers
        // returns no one.
        QStringList added = sv.groups.addMembers(no, r.uid, {r.uid});
        if (!added.isEmpty()) {
            sv.dispatcher.systemMessage(no, 1002, r.uid,
                                        QStringLiteral("{0}通过扫描二维码加入了群聊"),
                                        namesOf(sv, {r.uid}));
            memberUpdate(sv, no);
        }
        return HttpReply::ok();
    });

    api.get("groups/*/avatar", HttpApi::Public, [&sv](HttpRequest& r) {
        auto g = requireGroup(sv, r.args[0]);
        if (!g.avatar.isEmpty()) {
            // store returns "file/preview/kind/name", four parts when split on "/", so parts[2]
            // and parts[3] go to files.read. Any other shape, or a file that cannot be read, falls
            // back to a PNG rendered from the group's name and number.
            QStringList parts = g.avatar.split('/');
            if (parts.size() == 4) {
                if (auto data = sv.files.read(parts[2], parts[3])) {
                    HttpReply reply;
                    reply.contentType = Files::mimeOf(parts[3]);
                    reply.body = *data;
                    return reply;
                }
            }
        }
        HttpReply reply;
        reply.contentType = "image/png";
        reply.body = Avatar::render(g.name, g.groupNo);
        return reply;
    });

    api.allowLargeBody("groups/", "/avatar");
    api.post("groups/*/avatar", HttpApi::User, [&sv](HttpRequest& r) {
        QString no = r.args[0];
        requireManager(sv, no, r.uid);
        auto part = Files::multipartPart(r.contentType, r.body, "file");
        if (!part || part->data.isEmpty()) {
            throw badRequest(QStringLiteral("请上传头像文件！"));
        }
        QString ext = Files::extensionOf(part->fileName);
        // A file name without a usable extension is stored as png; every member then receives
        // groupAvatarUpdate.
        sv.groups.updateAvatar(no, sv.files.store(QStringLiteral("avatar"),
                                                  ext.isEmpty() ? QStringLiteral("png") : ext,
                                                  part->data));
        sv.dispatcher.commandToMany(sv.groups.memberUids(no), QStringLiteral("groupAvatarUpdate"),
                                    Json{{"group_no", s(no)}});
        return HttpReply::ok();
    });
}

} // namespace zel::server
