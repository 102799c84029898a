/*
 * Converts friend applications to and from JSON objects and to and from JSON array text, the form
 * kept in local storage. fromJson fills every absent field with a default, so partial objects
 * still load.
 */
#include "app/core/FriendApply.h"

namespace zel {

Json FriendApply::toJson() const {
    Json json = Json::object();
    json["uid"] = JsonUtil::toStd(uid);
    json["to_uid"] = JsonUtil::toStd(to_uid);
    json["to_name"] = JsonUtil::toStd(to_name);
    json["remark"] = JsonUtil::toStd(remark);
    json["token"] = JsonUtil::toStd(token);
    // status is written as its integer value, 0 or 1, which fromJson reads back.
    json["status"] = static_cast<int>(status);
    json["unread"] = unread;
    json["createdAt"] = createdAt;
    return json;
}

FriendApply FriendApply::fromJson(const Json& json) {
    FriendApply apply;
    apply.uid = JsonUtil::string(json, "uid").value_or(QString());
    apply.to_uid = JsonUtil::string(json, "to_uid").value_or(QString());
    apply.to_name = JsonUtil::string(json, "to_name").value_or(QString());
    apply.remark = JsonUtil::string(json, "remark").value_or(QString());
    apply.token = JsonUtil::string(json, "token").value_or(QString());
    // Only status 1 reads as accepted; a missing status or any other number, such as 2, reads as
    // apply.
    apply.status = JsonUtil::integer(json, "status").value_or(0) == 1 ? FriendApplyState::accepted
                                                                      : FriendApplyState::apply;
    apply.unread = JsonUtil::boolean(json, "unread").value_or(false);
    apply.createdAt = JsonUtil::integer(json, "createdAt").value_or(0);
    return apply;
}

QList<FriendApply> FriendApply::listFromText(const QString& text) {
    QList<FriendApply> list;
    // The parser takes UTF-8 bytes, so the QString is encoded first.
    const QByteArray utf8 = text.toUtf8();
    const std::optional<Json> parsed =
            JsonUtil::parse(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    // Unparseable text or a root that is not an array gives an empty list.
    if (!parsed || !parsed->is_array()) {
        return list;
    }
    for (const Json& element : *parsed) {
        // Elements that are not objects are skipped without error; each object becomes one
        // application, however many fields it lacks.
        if (element.is_object()) {
            list.append(fromJson(element));
        }
    }
    return list;
}

QString FriendApply::listToText(const QList<FriendApply>& list) {
    Json array = Json::array();
    for (const FriendApply& apply : list) {
        array.push_back(apply.toJson());
    }
    // The dump is text that listFromText reads back into the same list.
    return JsonUtil::toQString(JsonUtil::dump(array));
}

} // namespace zel
