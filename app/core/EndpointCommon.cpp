/*
 * Builds the interface's typed contribution points on top of the endpoint registry. Each register
 * method wraps a builder in a handler that checks the std::any parameter's type and gives results
 * lacking a sid the registered one. Each query method runs a category's handlers in sort order and
 * keeps only results of the expected type. The constructor installs the "showConversation"
 * handler, so the page builder is looked up at each call and can be set later. Login hooks are
 * kept by increasing token, so callOnLogin runs them in the order added.
 */
#include "app/core/EndpointCommon.h"

#include "app/core/ConversationContext.h"
#include "app/core/RouteManager.h"
#include "app/core/ZelApp.h"
#include "sdk/ZelSDK.h"
#include "sdk/managers/ConversationManager.h"

namespace zel {

EndpointCommon::EndpointCommon(ZelApp& app)
    : m_app(app) {
    m_app.endpointManager().setMethod(
            QString::fromLatin1(EndpointID::showConversation), [this](const std::any& param) {
                // A pointer any_cast yields null for a parameter of another type, so such a call
                // does nothing instead of throwing.
                const ChannelParam* p = std::any_cast<ChannelParam>(&param);
                if (!p) {
                    return std::any();
                }
                // seq stays 0 when the channel has no recent conversation or that conversation has
                // no last message.
                std::int64_t seq = 0;
                if (const RecentConversationPtr conversation =
                            m_app.sdk().conversationManager().findConversation(p->channel);
                    conversation && conversation->lastMessage) {
                    seq = initLocateMessageSeq(conversation->lastMessage->messageSeq,
                                               conversation->unread);
                }
                // Without an installed page builder the right route is still replaced, with a
                // keyed view holding an empty page.
                std::any page = m_pageBuilder ? m_pageBuilder(p->channel, seq) : std::any();
                m_app.routeRight().replaceToRoot(
                        std::any(KeyedView{p->channel.getChannelKey(), std::move(page)}));
                return std::any();
            });
}

std::int64_t EndpointCommon::initLocateMessageSeq(std::int64_t lastMessageSeq, int unread) {
    // Example: last seq 100 with 5 unread gives 95; 5 unread with last seq 5 or lower gives 0, as
    // does any unread count of 0 or less.
    if (unread > 0 && lastMessageSeq > unread) {
        return lastMessageSeq - unread;
    }
    return 0;
}

EndpointCommon::Token EndpointCommon::addOnLogin(LoginHook hook) {
    // Pre-increment makes the first token 1, so 0 never names a hook, and tokens are not reused
    // after removal.
    const Token token = ++m_lastToken;
    m_loginHooks.emplace(token, std::move(hook));
    return token;
}

void EndpointCommon::removeOnLogin(Token token) {
    // Erasing an unknown or already removed token does nothing.
    m_loginHooks.erase(token);
}

void EndpointCommon::callOnLogin() {
    // The loop runs over a copy, so a hook may add or remove hooks safely for the iteration; hooks
    // added during the call wait for the next one, and hooks removed during it still run.
    const auto hooks = m_loginHooks;
    for (const auto& [token, hook] : hooks) {
        if (hook) {
            hook();
        }
    }
}

void EndpointCommon::showConversation(const Channel& channel) {
    // openChannel is set before the handler runs, so the page builder already sees the new
    // channel; listeners are notified after the page is placed.
    m_app.openChannel = channel;
    m_app.endpointManager().invoke(QString::fromLatin1(EndpointID::showConversation),
                                   std::any(ChannelParam{channel}));
    m_app.notifyListener();
}

void EndpointCommon::registerContactsHeader(const QString& sid, std::function<std::any()> builder,
                                            int sort) {
    m_app.endpointManager().setMethod(
            sid,
            [builder = std::move(builder)](const std::any&) {
                // A null builder returns an empty any, which contactsHeaders drops.
                return builder ? builder() : std::any();
            },
            {QString::fromLatin1(EndpointCategory::contactsHeader), sort});
}

std::vector<std::any> EndpointCommon::contactsHeaders() const {
    return m_app.endpointManager().invokes(QString::fromLatin1(EndpointCategory::contactsHeader));
}

void EndpointCommon::registerMessageContextMenus(const QString& sid, MessageMenusBuilder builder,
                                                 int sort) {
    m_app.endpointManager().setMethod(
            sid,
            [sid, builder = std::move(builder)](const std::any& param) -> std::any {
                const MessageMenusParam* p = std::any_cast<MessageMenusParam>(&param);
                // A missing builder, a parameter of another type, a null message or a null context
                // each give an empty result, which the category query drops.
                if (!builder || !p || !p->message || !p->context) {
                    return {};
                }
                std::optional<MessageContextMenus> menu = builder(p->message, *p->context);
                if (!menu) {
                    return {};
                }
                // A builder may leave sid empty; the registered sid then fills it so entries from
                // different registrations stay distinguishable.
                if (menu->sid.isEmpty()) {
                    menu->sid = sid;
                }
                return std::any(std::move(*menu));
            },
            {QString::fromLatin1(EndpointCategory::messageContextMenus), sort});
}

QList<MessageContextMenus> EndpointCommon::messageContextMenus(const MessagePtr& message,
                                                               ConversationContext& context) const {
    // endpointResults keeps only results that are MessageContextMenus, in the category's sort
    // order.
    return endpointResults<MessageContextMenus>(m_app.endpointManager().invokes(
            QString::fromLatin1(EndpointCategory::messageContextMenus),
            std::any(MessageMenusParam{message, &context})));
}

void EndpointCommon::registerChatToolbar(const QString& sid, ChatToolbarBuilder builder) {
    // Every toolbar registers with sort 0, so toolbars appear in registration order, and
    // re-registering a sid moves it to the end.
    m_app.endpointManager().setMethod(
            sid,
            [sid, builder = std::move(builder)](const std::any& param) -> std::any {
                const ChatToolbarParam* p = std::any_cast<ChatToolbarParam>(&param);
                if (!builder || !p || !p->context) {
                    return {};
                }
                std::optional<ChatToolbar> toolbar = builder(*p->context);
                if (!toolbar) {
                    return {};
                }
                if (toolbar->sid.isEmpty()) {
                    toolbar->sid = sid;
                }
                return std::any(std::move(*toolbar));
            },
            {QString::fromLatin1(EndpointCategory::chatToolbars), 0});
}

QList<ChatToolbar> EndpointCommon::chatToolbars(ConversationContext& context) const {
    return endpointResults<ChatToolbar>(
            m_app.endpointManager().invokes(QString::fromLatin1(EndpointCategory::chatToolbars),
                                            std::any(ChatToolbarParam{&context})));
}

void EndpointCommon::registerChannelHeaderRightItem(
        const QString& sid, std::function<std::any(const ChannelParam&)> builder, int sort) {
    m_app.endpointManager().setMethod(
            sid,
            [builder = std::move(builder)](const std::any& param) -> std::any {
                const ChannelParam* p = std::any_cast<ChannelParam>(&param);
                // A null builder or a parameter that is not a ChannelParam contributes nothing.
                return builder && p ? builder(*p) : std::any();
            },
            {QString::fromLatin1(EndpointCategory::channelHeaderRightItems), sort});
}

std::vector<std::any> EndpointCommon::channelHeaderRightItems(const Channel& channel) const {
    return m_app.endpointManager().invokes(
            QString::fromLatin1(EndpointCategory::channelHeaderRightItems),
            std::any(ChannelParam{channel}));
}

} // namespace zel
