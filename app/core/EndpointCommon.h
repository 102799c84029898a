#pragma once

#include "app/core/EndpointManager.h"
#include "sdk/model/Channel.h"
#include "sdk/model/Message.h"
#include <QList>
#include <QString>
#include <any>
#include <functional>
#include <map>
#include <optional>

namespace zel {

class ConversationContext;
class ZelApp;

// An entry of the chat page's "+" popover.
struct ChatMenus {
    QString icon; // icon key (dark variants end in "_dark")
    QString title;
    int sort = 0;
    std::function<void()> onClick;
};

// An entry of a message's context menu.
struct MessageContextMenus {
    QString sid;
    QString title;
    std::function<void()> onClick;
};

// A button under the message input. kind tells the interface which control
// to draw ("emoji" and "image" are its pickers, bound to context); a plain
// icon button runs onClick.
struct ChatToolbar {
    QString sid;
    QString kind;
    QString icon;
    ConversationContext* context = nullptr;
    std::function<void()> onClick;
};

// What a channel-header item or contacts header is built from.
struct ChannelParam {
    Channel channel;
};

struct MessageMenusParam {
    MessagePtr message;
    ConversationContext* context = nullptr;
};

struct ChatToolbarParam {
    ConversationContext* context = nullptr;
};

// Login hooks and the contribution points of the interface.
class EndpointCommon {
public:
    using LoginHook = std::function<void()>;
    using Token = quint64;
    // Builds the conversation page of a channel (the interface installs it).
    using ConversationPageBuilder =
            std::function<std::any(const Channel& channel, std::int64_t initLocateMessageSeq)>;

    // Registers the "showConversation" handler.
    explicit EndpointCommon(ZelApp& app);

    Token addOnLogin(LoginHook hook);
    void removeOnLogin(Token token);
    // In the order added.
    void callOnLogin();

    // Opens the channel's conversation on the right.
    void showConversation(const Channel& channel);
    void setConversationPageBuilder(ConversationPageBuilder builder) {
        m_pageBuilder = std::move(builder);
    }
    // Where a conversation opens: 0, or the first unread message's seq when
    // the last message's seq is above the unread count.
    static std::int64_t initLocateMessageSeq(std::int64_t lastMessageSeq, int unread);

    void registerContactsHeader(const QString& sid, std::function<std::any()> builder,
                                int sort = 0);
    std::vector<std::any> contactsHeaders() const;

    using MessageMenusBuilder = std::function<std::optional<MessageContextMenus>(
            const MessagePtr& message, ConversationContext& context)>;
    void registerMessageContextMenus(const QString& sid, MessageMenusBuilder builder, int sort = 0);
    QList<MessageContextMenus> messageContextMenus(const MessagePtr& message,
                                                   ConversationContext& context) const;

    using ChatToolbarBuilder =
            std::function<std::optional<ChatToolbar>(ConversationContext& context)>;
    void registerChatToolbar(const QString& sid, ChatToolbarBuilder builder);
    QList<ChatToolbar> chatToolbars(ConversationContext& context) const;

    void registerChannelHeaderRightItem(const QString& sid,
                                        std::function<std::any(const ChannelParam&)> builder,
                                        int sort = 0);
    std::vector<std::any> channelHeaderRightItems(const Channel& channel) const;

private:
    ZelApp& m_app;
    std::map<Token, LoginHook> m_loginHooks;
    Token m_lastToken = 0;
    ConversationPageBuilder m_pageBuilder;
};

} // namespace zel
