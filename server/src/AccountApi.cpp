/*
 * Registers the account-related HTTP routes on the shared HttpApi: registration and password
 * login, the QR login flow, app config and updater checks, the current profile, avatars, search,
 * channel info, per-contact settings and the friend-apply counter. Each handler reads the request,
 * calls the services in Services, and returns an HttpReply or throws badRequest, forbidden or
 * HttpError. Handlers capture Services by reference, so it must outlive the routes. Profile and
 * avatar changes push a channelUpdate command to the user and to every contact with follow 1. A
 * '*' in a path fills r.args in order.
 */
#include "AccountApi.h"

#include "Avatar.h"
#include "Services.h"

#include <QFile>
#include <QUrl>

namespace zel::server {

namespace {
// Converts a QString to a std::string for Json values.
std::string s(const QString& v) {
    return v.toStdString();
}

// Throws a 400 when the path segment is not an integer. Numbers other than 1 and 2 are rejected
// later by the caller.
int channelTypeArg(const QString& text) {
    bool ok = false;
    int t = text.toInt(&ok);
    if (!ok) {
        throw badRequest(QStringLiteral("频道类型有误！"));
    }
    return t;
}

// Wraps bytes as an image/png reply; used for rendered fallback avatars.
HttpReply png(const QByteArray& data) {
    HttpReply r;
    r.contentType = "image/png";
    r.body = data;
    return r;
}
} // namespace

void AccountApi::install(Services& sv) {
    HttpApi& api = sv.http;
    ServerContext& ctx = sv.ctx;

    api.post("user/register", HttpApi::Public, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        // phone falls back to username when absent. Any sex other than 1 is stored as 0, and flag
        // defaults to 1.
        QString phone = json::qstr(b, "phone", json::qstr(b, "username"));
        QString uid = sv.users.create(phone, json::qstr(b, "password"), json::qstr(b, "name"),
                                      json::num(b, "sex") == 1 ? 1 : 0);
        int flag = static_cast<int>(json::num(b, "flag", 1));
        return HttpReply::json(sv.users.loginReply(uid, sv.users.issueToken(uid, flag)));
    });

    api.post("user/login", HttpApi::Public, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        auto username = json::str(b, "username");
        auto password = json::str(b, "password");
        // Missing, non-string and empty values all get the same 400.
        if (!username || !password || username->empty() || password->empty()) {
            throw badRequest(QStringLiteral("手机号和密码不能为空！"));
        }
        QString uid = sv.users.verify(QString::fromStdString(*username),
                                      QString::fromStdString(*password));
        // verify returns an empty uid when the phone and password do not match.
        if (uid.isEmpty()) {
            throw badRequest(QStringLiteral("手机号或密码错误！"));
        }
        int flag = static_cast<int>(json::num(b, "flag", 1));
        return HttpReply::json(sv.users.loginReply(uid, sv.users.issueToken(uid, flag)));
    });

    api.get("user/loginuuid", HttpApi::Public,
            [&sv](HttpRequest&) { return HttpReply::json(sv.loginQr.create(sv.httpBase)); });

    // Asynchronous: respond is handed to loginQr.poll, which answers later instead of the handler
    // returning a reply.
    api.addAsync(QHttpServerRequest::Method::Get, "user/loginstatus", HttpApi::Public,
                 [&sv](HttpRequest& r, Respond respond) {
                     QString uuid = r.param("uuid");
                     if (uuid.isEmpty()) {
                         throw badRequest(QStringLiteral("缺少uuid！"));
                     }
                     sv.loginQr.poll(uuid, std::move(respond));
                 });

    api.post("user/login_authcode/*", HttpApi::Public, [&sv](HttpRequest& r) {
        // redeem returns an empty uid for an unknown or used code. A successful redeem issues a
        // token with flag 1.
        QString uid = sv.loginQr.redeem(r.args[0]);
        if (uid.isEmpty()) {
            throw badRequest(QStringLiteral("授权码无效或已过期！"));
        }
        return HttpReply::json(sv.users.loginReply(uid, sv.users.issueToken(uid, 1)));
    });

    // The phone's side of QR login, as the phone's own user.
    api.post("user/scanlogin", HttpApi::User, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        sv.loginQr.scan(json::qstr(b, "uuid"), r.uid);
        return HttpReply::ok();
    });
    api.post("user/grant_login", HttpApi::User, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        sv.loginQr.confirm(json::qstr(b, "uuid"), r.uid);
        return HttpReply::ok();
    });

    api.get("users/*/im", HttpApi::User, [&sv](HttpRequest& r) {
        // Only the caller's own uid may fetch the IM addresses; tcp_addr is always empty.
        if (r.args[0] != r.uid) {
            throw forbidden(QStringLiteral("无权查看！"));
        }
        return HttpReply::json(Json{{"ws_addr", s(sv.ctx.wsAddr)},
                                    {"wss_addr", s(sv.ctx.config.wssAddr)},
                                    {"tcp_addr", ""}});
    });

    api.get("common/appconfig", HttpApi::Public, [&ctx](HttpRequest&) {
        return HttpReply::json(
                Json{{"revoke_second", ctx.config.revokeSecond}, {"oss", ""}, {"version", 1}});
    });

    api.get("common/appversion/web/*", HttpApi::Public, [&ctx](HttpRequest&) {
        return HttpReply::json(Json{{"app_version", s(ctx.config.appVersion)},
                                    {"update_desc", s(ctx.config.appVersionDesc)},
                                    {"os", "web"}});
    });

    api.get("common/updater/*/*", HttpApi::Public, [&ctx](HttpRequest& r) {
        // 204 with an empty body when no manifest path is configured.
        if (ctx.config.updaterManifest.isEmpty()) {
            HttpReply none;
            none.status = 204;
            none.body.clear();
            return none;
        }
        QFile f(ctx.config.updaterManifest);
        if (!f.open(QIODevice::ReadOnly)) {
            throw HttpError(500, QStringLiteral("更新清单不可读"));
        }
        auto manifest = json::parse(f.readAll());
        if (!manifest || !manifest->is_object()) {
            throw HttpError(500, QStringLiteral("更新清单格式有误"));
        }
        // The current version asks: nothing newer to offer when they match.
        if (json::qstr(*manifest, "version") == r.args[1]) {
            HttpReply none;
            none.status = 204;
            return none;
        }
        return HttpReply::json(*manifest);
    });

    api.get("user/current", HttpApi::User, [&sv](HttpRequest& r) {
        return HttpReply::json(sv.directory.userObject(r.uid, r.uid));
    });

    api.put("user/current", HttpApi::User, [&sv](HttpRequest& r) {
        Json b = r.jsonObject();
        bool changed = false;
        if (b.contains("name")) {
            auto name = json::str(b, "name");
            // Trimmed, then limited to 1–20 QString units. A non-string name becomes empty and is
            // refused.
            QString n = name ? QString::fromStdString(*name).trimmed() : QString();
            if (n.isEmpty() || n.size() > 20) {
                throw badRequest(QStringLiteral("名字长度须为1到20个字符！"));
            }
            sv.users.updateName(r.uid, n);
            changed = true;
        }
        if (b.contains("sex")) {
            // The client sends "1" or "0" as text; a number is taken as well.
            auto text = json::str(b, "sex");
            auto number = json::i64(b, "sex");
            // Text "1" gives 1 and any other text gives 0; a number 1 gives 1 and any other number
            // gives 0; anything else gives -1 and a 400. For example, "2" is stored as 0.
            int sex = text ? (*text == "1" ? 1 : 0) : (number ? (*number == 1 ? 1 : 0) : -1);
            if (sex < 0) {
                throw badRequest(QStringLiteral("性别有误！"));
            }
            sv.users.updateSex(r.uid, sex);
            changed = true;
        }
        // A body with neither name nor sex is refused, so every successful PUT sends
        // notifications.
        if (!changed) {
            throw badRequest(QStringLiteral("没有可修改的内容！"));
        }
        // Own devices and friends refresh the person's information.
        QStringList notify{r.uid};
        for (const auto& rel : sv.contacts.all(r.uid)) {
            if (rel.follow == 1) {
                notify << rel.toUid;
            }
        }
        for (const QString& uid : notify) {
            sv.dispatcher.command(uid, QStringLiteral("channelUpdate"),
                                  Json{{"channel_id", s(r.uid)}, {"channel_type", 1}});
        }
        return HttpReply::ok();
    });

    api.get("users/*/avatar", HttpApi::Public, [&sv](HttpRequest& r) {
        auto u = sv.users.find(r.args[0]);
        if (!u) {
            throw HttpError(404, QStringLiteral("用户不存在"));
        }
        if (!u->avatar.isEmpty()) {
            // Only a stored path of exactly four '/'-separated parts is read. For example,
            // "a/b/c/d.png" reads c and d.png. Any other shape, or a failed read, falls back to a
            // rendered image.
            QStringList parts = u->avatar.split('/');
            if (parts.size() == 4) {
                if (auto data = sv.files.read(parts[2], parts[3])) {
                    HttpReply reply;
                    reply.contentType = Files::mimeOf(parts[3]);
                    reply.body = *data;
                    return reply;
                }
            }
        }
        return png(Avatar::render(u->name, u->uid));
    });

    // Registered before the upload route for paths starting "users/" and ending "/avatar".
    api.allowLargeBody("users/", "/avatar");
    api.post("users/*/avatar", HttpApi::User, [&sv](HttpRequest& r) {
        if (r.args[0] != r.uid) {
            throw forbidden(QStringLiteral("只能修改自己的头像！"));
        }
        auto part = Files::multipartPart(r.contentType, r.body, "file");
        if (!part || part->data.isEmpty()) {
            throw badRequest(QStringLiteral("请上传头像文件！"));
        }
        // An upload without a usable extension is stored as png.
        QString ext = Files::extensionOf(part->fileName);
        if (ext.isEmpty()) {
            ext = QStringLiteral("png");
        }
        sv.users.updateAvatar(r.uid, sv.files.store(QStringLiteral("avatar"), ext, part->data));
        QStringList notify{r.uid};
        for (const auto& rel : sv.contacts.all(r.uid)) {
            if (rel.follow == 1) {
                notify << rel.toUid;
            }
        }
        for (const QString& uid : notify) {
            sv.dispatcher.command(uid, QStringLiteral("channelUpdate"),
                                  Json{{"channel_id", s(r.uid)}, {"channel_type", 1}});
        }
        return HttpReply::ok();
    });

    api.get("user/search", HttpApi::User, [&sv](HttpRequest& r) {
        QString keyword = r.param("keyword");
        auto u = sv.users.findByPhoneOrShortNo(keyword);
        // System accounts are hidden, getting the same "exist 0" reply as an unknown keyword.
        if (!u || u->category == QLatin1String("system")) {
            return HttpReply::json(Json{{"exist", 0}, {"data", Json::object()}});
        }
        Json data = sv.directory.userObject(r.uid, u->uid);
        data["vercode"] = s(sv.directory.vercode(u->uid, VercodeSource::Search));
        return HttpReply::json(Json{{"exist", 1}, {"data", data}});
    });

    api.get("user/qrcode", HttpApi::User, [&sv](HttpRequest& r) {
        // The vercode is percent-encoded so that reserved characters cannot break the query
        // string.
        QString code = sv.directory.vercode(r.uid, VercodeSource::QrCode);
        QString text = sv.httpBase + "qrcode/user/" + r.uid +
                       "?vercode=" + QString::fromLatin1(QUrl::toPercentEncoding(code));
        return HttpReply::json(Json{{"data", s(text)}, {"type", "userInfo"}});
    });

    api.get("channels/*/*", HttpApi::User, [&sv](HttpRequest& r) {
        QString id = r.args[0];
        int type = channelTypeArg(r.args[1]);
        if (type == 1) {
            if (!sv.users.exists(id)) {
                throw badRequest(QStringLiteral("用户不存在！"));
            }
            return HttpReply::json(sv.directory.personChannelInfo(r.uid, id));
        }
        if (type == 2) {
            // Membership is looked up before the group itself; a missing group still gets the "no
            // group" 400 first.
            auto m = sv.groups.member(id, r.uid);
            if (!sv.groups.find(id)) {
                throw badRequest(QStringLiteral("群不存在！"));
            }
            // Former members still see the group they left (its history stays).
            if (!m) {
                throw forbidden(QStringLiteral("不是群成员！"));
            }
            return HttpReply::json(sv.directory.groupChannelInfo(r.uid, id));
        }
        throw badRequest(QStringLiteral("不支持的频道类型！"));
    });

    api.put("users/*/setting", HttpApi::User, [&sv](HttpRequest& r) {
        QString to = r.args[0];
        if (!sv.users.exists(to)) {
            throw badRequest(QStringLiteral("用户不存在！"));
        }
        Json b = r.jsonObject();
        if (b.empty()) {
            throw badRequest(QStringLiteral("没有可修改的设置！"));
        }
        // Every value must be an integer; 1 stores 1 and any other number stores 0. Keys are
        // written one at a time, so in {"a":1,"b":"x"} key a is stored before the 400 for b.
        for (auto it = b.begin(); it != b.end(); ++it) {
            auto v = json::i64(b, it.key().c_str());
            if (!v) {
                throw badRequest(QStringLiteral("设置值有误！"));
            }
            sv.contacts.updateSetting(r.uid, to, QString::fromStdString(it.key()), *v == 1 ? 1 : 0);
        }
        // Only the caller's own devices are told; the contact is not.
        sv.dispatcher.command(r.uid, QStringLiteral("channelUpdate"),
                              Json{{"channel_id", s(to)}, {"channel_type", 1}});
        return HttpReply::ok();
    });

    api.get("user/reddot/friendApply", HttpApi::User, [&sv](HttpRequest& r) {
        // Count of unread friend applications, cleared by the DELETE below.
        return HttpReply::json(Json{{"count", sv.contacts.unreadApplies(r.uid)}});
    });
    api.del("user/reddot/friendApply", HttpApi::User, [&sv](HttpRequest& r) {
        sv.contacts.markAppliesRead(r.uid);
        return HttpReply::ok();
    });
}

} // namespace zel::server
