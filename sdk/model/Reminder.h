#pragma once

#include "sdk/model/Channel.h"
#include "sdk/model/Constants.h"
#include "sdk/model/JsonUtil.h"
#include <QString>
#include <memory>

namespace zel {

// A pending notice on a conversation (a mention, a join request).
class Reminder {
public:
    std::int64_t reminderID = 0;
    Channel channel;
    ReminderType reminderType = ReminderType::ReminderTypeMentionMe;
    QString messageID;
    std::int64_t messageSeq = 0;
    QString text;
    Json data;
    bool isLocate = false;
    std::int64_t version = 0;
    bool done = false;

    // Identity is the server id.
    bool isEqual(const Reminder& other) const { return reminderID == other.reminderID; }
};

using ReminderPtr = std::shared_ptr<Reminder>;

} // namespace zel
