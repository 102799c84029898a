#pragma once

#include "app/api/APIError.h"
#include "app/api/RequestConfig.h"
#include "sdk/chat/SyncMessageOptions.h"
#include "sdk/model/Channel.h"
#include "sdk/model/Message.h"
#include "sdk/model/MessageExtra.h"
#include "sdk/model/RecentConversation.h"
#include <QList>

namespace zel {

class ZelApp;

// Conversation-level operations of the screens: history pages, message
// extras, revoke, delete, clear and unread marks.
class ConversationProvider {
public:
    explicit ConversationProvider(ZelApp& app);

    // limit 0 asks for 15.
    void syncMessages(const Channel& channel, const SyncMessageOptions& options,
                      APICompletion<QList<MessagePtr>> done);
    void syncMessageExtras(const Channel& channel, std::int64_t extraVersion, int limit,
                           APICompletion<QList<MessageExtraPtr>> done);
    void revokeMessage(const MessagePtr& message, APICompletion<Json> done);
    // Nothing is sent for an empty list.
    void deleteMessages(const QList<MessagePtr>& messages, APICompletion<APIReply> done);
    void deleteConversation(const Channel& channel, APICompletion<APIReply> done);
    void clearConversationMessages(const RecentConversationPtr& conversation,
                                   APICompletion<APIReply> done);
    // Failures are logged and swallowed.
    void markConversationUnread(const Channel& channel, int unread);

private:
    ZelApp& m_app;
};

} // namespace zel
