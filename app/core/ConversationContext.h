#pragma once

#include "app/api/APIError.h"
#include "sdk/model/Channel.h"
#include "sdk/model/Message.h"

namespace zel {

// The operations of an open conversation that cells, toolbars, menus and the
// settings panel call. The conversation view model implements it.
class ConversationContext {
public:
    virtual ~ConversationContext() = default;

    virtual Channel channel() const = 0;
    // Quote the message in the input.
    virtual void reply(const MessagePtr& message) = 0;
    // Choose targets and forward the message's content to them.
    virtual void fowardMessageUI(const MessagePtr& message) = 0;
    // Multi-select mode on or off.
    virtual void setEditOn(bool on) = 0;
    virtual void checkedMessage(const MessagePtr& message, bool checked) = 0;
    // Asks the server to recall the message; the change itself arrives with
    // the server's "messageRevoke" command.
    virtual void revokeMessage(const MessagePtr& message, APICompletion<Json> done) = 0;
};

} // namespace zel
