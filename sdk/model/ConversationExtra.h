#pragma once

#include "sdk/model/Channel.h"
#include <QString>
#include <memory>

namespace zel {

// Server-side state of a conversation: reading position and draft.
class ConversationExtra {
public:
    Channel channel;
    std::int64_t browseTo = 0; // message seq up to which the user has looked
    std::int64_t keepMessageSeq = 0;
    int keepOffsetY = 0;
    QString draft;
    std::int64_t version = 0;
};

using ConversationExtraPtr = std::shared_ptr<ConversationExtra>;

} // namespace zel
