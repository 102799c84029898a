#pragma once

#include "sdk/managers/Task.h"
#include "sdk/model/Message.h"

namespace zel {

// A task for one outgoing message; its id is the message's clientMsgNo. The
// application's upload task derives from it and stores the uploaded file's
// address in the message's content before reporting success.
class MessageTask : public Task {
public:
    explicit MessageTask(MessagePtr message)
        : message(std::move(message)) {
        if (this->message) {
            id = this->message->clientMsgNo;
        }
    }

    MessagePtr message;
};

using MessageTaskPtr = std::shared_ptr<MessageTask>;

} // namespace zel
