#pragma once

#include "sdk/model/JsonUtil.h"
#include <QString>
#include <memory>

namespace zel {

// One member of a group channel.
class Subscriber {
public:
    QString uid;
    QString name;
    QString remark;
    QString avatar;
    int role = 0;
    std::int64_t version = 0;
    int isDeleted = 0; // non-zero: the member has left
    int status = 0;
    Json orgData = Json::object();
};

using SubscriberPtr = std::shared_ptr<Subscriber>;

} // namespace zel
