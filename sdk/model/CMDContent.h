#pragma once

#include "sdk/model/Constants.h"
#include "sdk/model/MessageContent.h"

namespace zel {

// A server command (type 99), handled by the command listeners.
class CMDContent : public MessageContent {
public:
    int contentType() const override { return MessageContentType::cmd; }
    void decodeJSON(const Json& object) override;

    QString cmd;
    Json param; // any JSON value
};

} // namespace zel
