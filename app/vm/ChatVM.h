#pragma once

#include "app/core/EndpointCommon.h"
#include "app/core/ProviderListener.h"
#include "app/vm/ConversationWrap.h"
#include "sdk/ListenerList.h"
#include "sdk/connect/ConnectStatus.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace zel {

class ZelApp;

// An entry of the conversation context menu.
struct ConversationMenuItem {
    QString title;
    std::function<void()> onClick;
};

// Everything one row of the conversation list shows, decided here so the
// view only lays it out and paints it.
struct ConversationRow {
    QString key; // channel key
    QString avatar;
    // The online mark on the avatar: none, a plain dot (empty tip) or a text.
    bool showOnline = false;
    QString onlineTip;
    QString displayName;
    QString identityIcon; // asset address, empty for none
    QSize identitySize;
    bool muted = false;
    bool top = false;
    bool selected = false;
    QString timeLabel;
    // Second line: while someone types, only the typing indicator.
    bool typing = false;
    QString typingText; // the typist's name in groups, then "正在输入"
    bool draft = false; // the "[草稿]" label
    QStringList reminderLabels;
    QString content;
    int unread = 0;
};

// The chat page's state: the conversation list in display order (pinned
// first, then newest first), the row clicked last and the "+" popover. It
// mirrors the core's conversation list: rebuilt on every Connected status,
// re-sorted on updates and pin changes, told of additions, removals and local
// message deletions.
class ChatVM : public ProviderListener {
public:
    static constexpr auto conversationListID = "zel-conversationlist";
    static constexpr auto draftLabel = "[草稿]";
    static constexpr auto typingLabel = "正在输入";

    explicit ChatVM(ZelApp& app);
    ~ChatVM() override;

    // Registers the four listeners (connection status, conversation events,
    // channel information, local message deletion); loads nothing itself.
    void didMount() override;
    void didUnMount() override;
    bool mounted() const { return m_mounted; }

    // Syncs the conversation list and rebuilds the rows from it (an empty
    // list when the sync fails); done runs after the redraw.
    void reloadRequestConversationList(std::function<void()> done = {});

    // Stable, descending by sortKey; in place.
    static QList<ConversationWrapPtr>& sortConversations(QList<ConversationWrapPtr>& list);
    QList<ConversationWrapPtr>& sortConversations();

    ConversationWrapPtr findConversation(const Channel& channel) const;
    void removeConversation(const Channel& channel);

    // The list element's scroll offset, through what the view installs.
    struct ListGeometry {
        std::function<std::optional<int>()> scrollY;
        std::function<void(int)> setScrollY;
    };
    void setListGeometry(ListGeometry geometry) { m_geometry = std::move(geometry); }
    std::optional<int> currentConversationListY() const;
    void keepPosition(int y);

    const QList<ConversationWrapPtr>& conversations() const { return m_conversations; }
    void setConversations(QList<ConversationWrapPtr> conversations);
    const ConversationWrapPtr& selectedConversation() const { return m_selectedConversation; }
    void setSelectedConversation(ConversationWrapPtr wrap);
    bool showAddPopover() const { return m_showAddPopover; }
    void setShowAddPopover(bool show);

    // A click on a row: select it and open its conversation on the right.
    void onConversationClick(const ConversationWrapPtr& wrap);

    // The five entries of a row's context menu.
    QList<ConversationMenuItem> conversationMenus(const ConversationWrapPtr& wrap);
    void toggleTop(const ConversationWrapPtr& wrap);
    void toggleMute(const ConversationWrapPtr& wrap);
    // Asks the server to delete the conversation; the row goes when the
    // server's "conversationDeleted" command removes it.
    void closeConversation(const ConversationWrapPtr& wrap);
    void clearConversationMessages(const ConversationWrapPtr& wrap);

    // The "+" popover's entries, in sort order.
    QList<ChatMenus> chatMenus() const;

    // What a row shows at nowMs. Missing channel information is requested
    // from the event loop (never inside the caller), so painting may ask.
    ConversationRow row(const ConversationWrap& wrap, qint64 nowMs);
    // The list is drawn for this channel as selected.
    bool isSelected(const ConversationWrap& wrap) const;

    // The online mark for a person's channel information at nowSeconds:
    // none; an empty text (a plain dot, online); "刚刚" under a minute since
    // going offline; else whole minutes, halves upwards, and "分钟". Nothing
    // an hour or more after going offline or for an offline time ahead.
    static std::optional<QString> onlineTip(const ChannelInfo* info, std::int64_t nowSeconds);
    // The second line's last content, first rule that matches.
    QString lastContent(const ConversationWrap& wrap);

    ZelApp& app() { return m_app; }

    // Pause before a missing channel's information is asked for again.
    int infoRetryMs = 3000;

private:
    void onConnectStatus(ConnectStatus status);
    void onConversationEvent(const RecentConversationPtr& conversation, ConversationAction action);
    void onChannelInfo(const ChannelInfoPtr& info);
    void onMessageDeleted(const MessagePtr& message, const MessagePtr& lastMessage);
    void requestChannelInfo(const Channel& channel);
    void flushChannelInfoRequests();
    void removeListeners();

    ZelApp& m_app;
    QObject m_eventContext; // deferred work dies with the model
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QList<ConversationWrapPtr> m_conversations;
    ConversationWrapPtr m_selectedConversation;
    bool m_showAddPopover = false;
    ListGeometry m_geometry;
    bool m_mounted = false;
    int m_syncGeneration = 0;
    ListenerToken m_statusToken = 0;
    ListenerToken m_conversationToken = 0;
    ListenerToken m_channelInfoToken = 0;
    ListenerToken m_deleteToken = 0;
    QList<Channel> m_pendingInfo;
    QSet<QString> m_pendingInfoKeys;
    QHash<QString, qint64> m_lastInfoRequest;
};

} // namespace zel
