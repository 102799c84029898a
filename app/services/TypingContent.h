#pragma once

#include "sdk/model/MessageContent.h"

namespace zel {

// The typing indicator's local content; never sent, so it writes nothing.
class TypingContent : public MessageContent {
public:
    static constexpr int type = -2;

    TypingContent() = default;
    TypingContent(QString fromUID, QString fromName)
        : fromUID(std::move(fromUID))
        , fromName(std::move(fromName)) {}

    int contentType() const override { return type; }

    QString fromUID;
    QString fromName;
};

} // namespace zel
