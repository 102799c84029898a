/*
 * Registers the upload and sticker HTTP routes. Uploading takes two steps: the GET answers with a
 * POST address carrying the checked type and extension, and the POST takes the multipart part
 * named file, stores it through Files and answers with a file/preview path. The public preview
 * route serves that path back. Sticker routes read categories and stickers straight from the
 * database.
 */
#include "FileApi.h"

#include "Services.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrl>

namespace zel::server {

namespace {
std::string s(const QString& v) {
    return v.toStdString();
}

// Keeps type only when it is 1 to 16 lowercase letters, else returns empty. Files::store applies
// the same pattern, so a kind accepted here is not refused there.
QString uploadKind(const QString& type) {
    static const QRegularExpression re(QStringLiteral("^[a-z]{1,16}$"));
    return re.match(type).hasMatch() ? type : QString();
}
} // namespace

void FileApi::install(Services& sv) {
    HttpApi& api = sv.http;

    api.get("file/upload", HttpApi::User, [&sv](HttpRequest& r) {
        QString kind = uploadKind(r.param("type"));
        if (kind.isEmpty()) {
            throw badRequest(QStringLiteral("上传类型有误！"));
        }
        // Only the extension of the requested path is kept; the name is ours.
        QString ext = Files::extensionOf(r.param("path"));
        // The address points at the POST route below; ext rides along as a fallback for a
        // multipart part whose file name has no usable extension.
        QString url = sv.httpBase + "file/upload?type=" + kind;
        if (!ext.isEmpty()) {
            url += "&ext=" + ext;
        }
        return HttpReply::json(Json{{"url", s(url)}});
    });

    api.allowLargeBody("file/upload");
    api.post("file/upload", HttpApi::User, [&sv](HttpRequest& r) {
        QString kind = uploadKind(r.param("type"));
        if (kind.isEmpty()) {
            throw badRequest(QStringLiteral("上传类型有误！"));
        }
        auto part = Files::multipartPart(r.contentType, r.body, "file");
        if (!part) {
            throw badRequest(QStringLiteral("请上传文件！"));
        }
        if (part->data.isEmpty()) {
            throw badRequest(QStringLiteral("文件为空！"));
        }
        QString ext = Files::extensionOf(part->fileName);
        // The file name's extension wins. The ext parameter gets an "x." prefix so extensionOf
        // applies the same check to it: file name "photo" with ext=JPG yields "jpg", while ext=a/b
        // yields empty.
        if (ext.isEmpty()) {
            ext = Files::extensionOf("x." + r.param("ext"));
        }
        QString path = sv.files.store(kind, ext, part->data);
        // name echoes the client's own file name; the stored name is the random one inside path.
        return HttpReply::json(Json{{"path", s(path)}, {"name", s(part->fileName)}});
    });

    // No login is needed. files.read returns nullopt for unknown or ill-formed names, which
    // becomes a 404. The one-year cache header relies on store always writing under a new random
    // name.
    api.get("file/preview/*/*", HttpApi::Public, [&sv](HttpRequest& r) {
        auto data = sv.files.read(r.args[0], r.args[1]);
        if (!data) {
            throw HttpError(404, QStringLiteral("文件不存在"));
        }
        HttpReply reply;
        reply.contentType = Files::mimeOf(r.args[1]);
        reply.body = *data;
        reply.headers.append(
                qMakePair(QByteArray("Cache-Control"), QByteArray("public, max-age=31536000")));
        return reply;
    });

    api.get("sticker/user/category", HttpApi::User, [&sv](HttpRequest&) {
        Json out = Json::array();
        // The cover column is sent twice, as cover and as cover_lim.
        QSqlQuery& q = sv.ctx.db.exec("SELECT category, title, cover, sort_num FROM "
                                      "sticker_categories ORDER BY sort_num");
        while (q.next()) {
            out.push_back(Json{{"category", s(q.value(0).toString())},
                               {"title", s(q.value(1).toString())},
                               {"cover", s(q.value(2).toString())},
                               {"cover_lim", s(q.value(2).toString())},
                               {"sort_num", q.value(3).toInt()}});
        }
        q.finish();
        return HttpReply::json(out);
    });

    // Stickers of one category, ordered by sort_num then id. A missing or unknown category gives
    // an empty list, and the category parameter is echoed back either way.
    api.get("sticker/user/sticker", HttpApi::User, [&sv](HttpRequest& r) {
        Json list = Json::array();
        QSqlQuery& q = sv.ctx.db.exec(
                "SELECT title, path, placeholder, format, width, height, category FROM stickers "
                "WHERE category=? ORDER BY sort_num, id",
                {r.param("category")});
        while (q.next()) {
            list.push_back(Json{{"title", s(q.value(0).toString())},
                                {"path", s(q.value(1).toString())},
                                {"placeholder", s(q.value(2).toString())},
                                {"format", s(q.value(3).toString())},
                                {"width", q.value(4).toInt()},
                                {"height", q.value(5).toInt()},
                                {"category", s(q.value(6).toString())}});
        }
        q.finish();
        return HttpReply::json(Json{{"list", list}, {"category", s(r.param("category"))}});
    });
}

} // namespace zel::server
