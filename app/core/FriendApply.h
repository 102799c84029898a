#pragma once

#include "sdk/model/JsonUtil.h"
#include <QList>
#include <QString>

namespace zel {

enum class FriendApplyState : int { apply = 0, accepted = 1 };

// A friend application, kept only in local storage (a JSON array under the
// uid followed by "friendApplys").
struct FriendApply {
    QString uid;     // applicant
    QString to_uid;  // not filled by this client
    QString to_name; // applicant's name
    QString remark;  // applicant's message
    QString token;   // proof to send when accepting
    FriendApplyState status = FriendApplyState::apply;
    bool unread = false;
    std::int64_t createdAt = 0; // seconds

    Json toJson() const;
    static FriendApply fromJson(const Json& json);

    // Unparseable text gives an empty list.
    static QList<FriendApply> listFromText(const QString& text);
    static QString listToText(const QList<FriendApply>& list);
};

} // namespace zel
