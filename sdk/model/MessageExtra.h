#pragma once

#include "sdk/model/JsonUtil.h"
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>

namespace zel {

class MessageContent;

// Server-side state of a message that changes after it was sent.
class MessageExtra {
public:
    QString messageID;
    std::int64_t messageSeq = 0;
    bool readed = false;
    QDateTime readedAt;
    int readedCount = 0;
    int unreadCount = 0;
    bool revoke = false;
    QString revoker;
    std::int64_t extraVersion = 0;
    std::int64_t editedAt = 0;
    bool isEdit = false;
    QByteArray contentEditData; // UTF-8 JSON of the edited content
    std::shared_ptr<MessageContent> contentEdit;
    Json extra = Json::object();
};

using MessageExtraPtr = std::shared_ptr<MessageExtra>;

} // namespace zel
