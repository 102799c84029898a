/*
 * Keeps the chat page's conversation list in step with the SDK and turns each entry into the data
 * one painted row needs. Mounting registers listeners for connection status, conversation events,
 * channel information and local message deletion. Each Connected status replaces the whole list
 * through a sync. Smaller events edit, re-sort or drop single rows, and each change ends in
 * notifyListener so the view redraws. Channel information that is missing while rows are built is
 * collected and fetched in one batch on a later event-loop turn. Asynchronous replies hold a weak
 * pointer to m_alive and return early once the model is gone.
 */
#include "app/vm/ChatVM.h"

#include "app/AppLog.h"
#include "app/core/ZelApp.h"
#include "app/datasource/ChannelSettingManager.h"
#include "app/datasource/ConversationProvider.h"
#include "app/datasource/DataSource.h"
#include "app/services/TimeFormat.h"
#include "app/services/TypingManager.h"
#include "app/vm/MessageTips.h"
#include "sdk/ZelSDK.h"
#include "sdk/connect/ConnectManager.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/ConversationManager.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace zel {

namespace {

// A missing or non-string value gives an empty string.
QString jsonText(const Json& obj, std::string_view key) {
    return JsonUtil::string(obj, key).value_or(QString());
}

// "18px", "18" or 18.
int pixels(const Json& obj, std::string_view key) {
    // A plain number is taken as is, with negatives raised to 0: -5 gives 0.
    if (const std::optional<int> n = JsonUtil::number(obj, key)) {
        return qMax(0, *n);
    }
    QString text = jsonText(obj, key).trimmed();
    if (text.endsWith(QLatin1String("px"))) {
        text.chop(2);
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    // For example "18px" becomes "18" and then 18, and " 12.6 " rounds to 13. Text that does not
    // parse, is 0 or less, or is 10000 or more gives 0.
    return ok && value > 0 && value < 10000 ? qRound(value) : 0;
}

} // namespace

ChatVM::ChatVM(ZelApp& app)
    : m_app(app) {}

// Listeners registered in didMount capture this, so they must be removed before the object goes
// away.
ChatVM::~ChatVM() {
    *m_alive = false;
    removeListeners();
}

void ChatVM::didMount() {
    // A second mount without an unmount in between would register every listener twice.
    if (m_mounted) {
        return;
    }
    m_mounted = true;
    ZelSDK& sdk = m_app.sdk();
    m_statusToken = sdk.connectManager().addConnectStatusListener(
            [this](ConnectStatus status, int) { onConnectStatus(status); });
    m_conversationToken = sdk.conversationManager().addConversationListener(
            [this](const RecentConversationPtr& conversation, ConversationAction action) {
                onConversationEvent(conversation, action);
            });
    m_channelInfoToken = sdk.channelManager().addListener(
            [this](const ChannelInfoPtr& info) { onChannelInfo(info); });
    m_deleteToken = m_app.addMessageDeleteListener(
            [this](const MessagePtr& message, const MessagePtr& lastMessage) {
                onMessageDeleted(message, lastMessage);
            });
}

void ChatVM::didUnMount() {
    removeListeners();
}

// The m_mounted guard makes this safe to reach twice, from didUnMount and then from the
// destructor. The tokens are zeroed so that none is removed a second time.
void ChatVM::removeListeners() {
    if (!m_mounted) {
        return;
    }
    m_mounted = false;
    ZelSDK& sdk = m_app.sdk();
    sdk.connectManager().removeConnectStatusListener(m_statusToken);
    sdk.conversationManager().removeConversationListener(m_conversationToken);
    sdk.channelManager().removeListener(m_channelInfoToken);
    m_app.removeMessageDeleteListener(m_deleteToken);
    m_statusToken = m_conversationToken = m_channelInfoToken = m_deleteToken = 0;
}

void ChatVM::onConnectStatus(ConnectStatus status) {
    // Every reconnection rebuilds the list, which picks up changes that happened while the client
    // was offline.
    if (status == ConnectStatus::Connected) {
        reloadRequestConversationList();
    }
}

void ChatVM::reloadRequestConversationList(std::function<void()> done) {
    // Only the latest sync may replace the list: an older reply that comes
    // late would otherwise undo a newer one.
    const int generation = ++m_syncGeneration;
    std::weak_ptr<bool> alive = m_alive;
    m_app.sdk().conversationManager().sync(
            Json::object(), [this, alive, generation,
                             done = std::move(done)](Result<QList<RecentConversationPtr>> result) {
                // For example, sync 1 starts and then sync 2 starts. If reply 1 arrives after
                // that, 1 != 2 and it is dropped, whichever reply comes first.
                if (!alive.lock() || generation != m_syncGeneration) {
                    return;
                }
                QList<ConversationWrapPtr> wraps;
                // A failed sync still replaces the list, here with an empty one.
                if (result) {
                    wraps.reserve(result->size());
                    for (const RecentConversationPtr& conversation : result.value()) {
                        if (conversation) {
                            // Null entries from the core are skipped.
                            wraps.append(std::make_shared<ConversationWrap>(conversation, m_app));
                        }
                    }
                }
                m_conversations = std::move(wraps);
                sortConversations();
                // A sync tells no conversation listener; the tab column's
                // unread badge would keep counting the old list.
                m_app.menus().refresh();
                notifyListener(done);
            });
}

QList<ConversationWrapPtr>& ChatVM::sortConversations(QList<ConversationWrapPtr>& list) {
    qCInfo(zelApp) << "sortConversations---->";
    // Keys read once per row (the pin flag lives in JSON), then a stable
    // sort of plain pairs.
    std::vector<std::pair<std::int64_t, ConversationWrapPtr>> keyed;
    keyed.reserve(std::size_t(list.size()));
    // Each wrap is moved out of the list, so the list holds empty pointers until the loop below
    // moves them back. Its size never changes, so every index still matches.
    for (ConversationWrapPtr& wrap : list) {
        const std::int64_t key = wrap->sortKey();
        keyed.emplace_back(key, std::move(wrap));
    }
    // Pinned keys are raised by pinKeyOffset, so every pinned row sorts above every unpinned one.
    // Equal keys keep their previous relative order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (qsizetype i = 0; i < list.size(); ++i) {
        list[i] = std::move(keyed[std::size_t(i)].second);
    }
    return list;
}

QList<ConversationWrapPtr>& ChatVM::sortConversations() {
    return sortConversations(m_conversations);
}

ConversationWrapPtr ChatVM::findConversation(const Channel& channel) const {
    // Linear scan that returns the first row with an equal channel, or null if there is none.
    for (const ConversationWrapPtr& wrap : m_conversations) {
        if (wrap->channel() == channel) {
            return wrap;
        }
    }
    return nullptr;
}

void ChatVM::removeConversation(const Channel& channel) {
    // Only the first matching row is removed. The view is told only when a row was actually
    // removed.
    for (qsizetype i = 0; i < m_conversations.size(); ++i) {
        if (m_conversations.at(i)->channel() == channel) {
            m_conversations.removeAt(i);
            notifyListener();
            return;
        }
    }
}

std::optional<int> ChatVM::currentConversationListY() const {
    // Gives no value until the view has installed a getter through setListGeometry.
    return m_geometry.scrollY ? m_geometry.scrollY() : std::nullopt;
}

void ChatVM::keepPosition(int y) {
    if (m_geometry.setScrollY) {
        m_geometry.setScrollY(y);
    }
}

void ChatVM::setConversations(QList<ConversationWrapPtr> conversations) {
    m_conversations = std::move(conversations);
    notifyListener();
}

void ChatVM::setSelectedConversation(ConversationWrapPtr wrap) {
    m_selectedConversation = std::move(wrap);
    notifyListener();
}

void ChatVM::setShowAddPopover(bool show) {
    m_showAddPopover = show;
    notifyListener();
}

void ChatVM::onConversationEvent(const RecentConversationPtr& conversation,
                                 ConversationAction action) {
    if (!conversation) {
        return;
    }
    // The row can be built before the channel information arrives. When it does arrive,
    // onChannelInfo re-sorts the list.
    if (!m_app.sdk().channelManager().getChannelInfo(conversation->channel)) {
        requestChannelInfo(conversation->channel);
    }
    switch (action) {
    case ConversationAction::add: {
        qCInfo(zelApp) << "ConversationAction-----add";
        // One row per channel: a stale row of the same channel gives way.
        for (qsizetype i = 0; i < m_conversations.size(); ++i) {
            if (m_conversations.at(i)->channel() == conversation->channel) {
                m_conversations.removeAt(i);
                break;
            }
        }
        // The new row goes to the top without sorting, even above pinned rows, until the next
        // re-sort.
        m_conversations.prepend(std::make_shared<ConversationWrap>(conversation, m_app));
        notifyListener();
        break;
    }
    case ConversationAction::update: {
        qCInfo(zelApp) << "ConversationAction-----update";
        // The wrap is re-pointed at the newer core object. If no row exists for the channel,
        // nothing is added and only the re-sort runs.
        if (const ConversationWrapPtr wrap = findConversation(conversation->channel)) {
            wrap->setConversation(conversation);
        }
        sortConversations();
        // The offset is read before the redraw. The callback, which runs after it, restores the
        // offset unless it was absent or 0.
        const std::optional<int> y = currentConversationListY();
        qCInfo(zelApp) << "conversationY----->" << (y ? *y : 0);
        // A reorder never moves the viewport.
        notifyListener([this, y] {
            if (y && *y != 0) {
                keepPosition(*y);
            }
        });
        break;
    }
    case ConversationAction::remove:
        removeConversation(conversation->channel);
        break;
    }
}

// Only rows already in the list react. Channel information for other channels is ignored.
void ChatVM::onChannelInfo(const ChannelInfoPtr& info) {
    if (!info) {
        return;
    }
    const ConversationWrapPtr wrap = findConversation(info->channel);
    if (!wrap) {
        return;
    }
    // The pin flag is copied into the conversation's extra record because sortKey reads it from
    // there.
    wrap->setTop(info->top);
    sortConversations();
    notifyListener();
}

void ChatVM::onMessageDeleted(const MessagePtr& message, const MessagePtr& lastMessage) {
    if (!message) {
        return;
    }
    ConversationManager& manager = m_app.sdk().conversationManager();
    const RecentConversationPtr conversation = manager.findConversation(message->channel);
    // Only the deletion of the conversation's current last message, matched by clientMsgNo,
    // changes the preview. Older messages are ignored.
    if (!conversation || !conversation->lastMessage ||
        conversation->lastMessage->clientMsgNo != message->clientMsgNo) {
        return;
    }
    // lastMessage may be null and becomes the new preview. The update broadcast then reaches every
    // registered conversation listener, this model's onConversationEvent included, which re-sorts
    // and redraws.
    conversation->lastMessage = lastMessage;
    manager.notifyConversationListeners(conversation, ConversationAction::update);
}

void ChatVM::onConversationClick(const ConversationWrapPtr& wrap) {
    if (!wrap) {
        return;
    }
    // m_selectedConversation is the model's own record. isSelected, which rows use, reads the
    // app's open channel instead.
    m_selectedConversation = wrap;
    m_app.endpoints().showConversation(wrap->channel());
    notifyListener();
}

QList<ConversationMenuItem> ChatVM::conversationMenus(const ConversationWrapPtr& wrap) {
    QList<ConversationMenuItem> items;
    if (!wrap) {
        return items;
    }
    const ChannelInfoPtr info = wrap->channelInfo();
    // If the channel information has not loaded yet, the entries are offered as if the channel
    // were unpinned and unmuted.
    const bool top = info && info->top;
    const bool mute = info && info->mute;
    items.append({top ? QStringLiteral("取消置顶") : QStringLiteral("置顶"),
                  [this, wrap] { toggleTop(wrap); }});
    items.append({mute ? QStringLiteral("关闭免打扰") : QStringLiteral("开启免打扰"),
                  [this, wrap] { toggleMute(wrap); }});
    items.append({QStringLiteral("关闭聊天窗口"), [this, wrap] { closeConversation(wrap); }});
    items.append(
            {QStringLiteral("清空聊天记录"), [this, wrap] { clearConversationMessages(wrap); }});
    items.append({QStringLiteral("关闭窗口并清空聊天记录"), [this, wrap] {
                      // The delete request goes first. It is asynchronous, so the core
                      // conversation that clearConversationMessages looks up is normally still
                      // present.
                      closeConversation(wrap);
                      clearConversationMessages(wrap);
                  }});
    return items;
}

void ChatVM::toggleTop(const ConversationWrapPtr& wrap) {
    const ChannelInfoPtr info = wrap ? wrap->channelInfo() : nullptr;
    ChannelSettingManager* settings = m_app.dataSource().channelSettingManager();
    // Without loaded channel information there is no current state to flip, so nothing is sent.
    if (!info || !settings) {
        return;
    }
    // The row moves when the resulting channel information arrives.
    settings->top(!info->top, wrap->channel());
}

void ChatVM::toggleMute(const ConversationWrapPtr& wrap) {
    const ChannelInfoPtr info = wrap ? wrap->channelInfo() : nullptr;
    ChannelSettingManager* settings = m_app.dataSource().channelSettingManager();
    if (!info || !settings) {
        return;
    }
    // The current mute flag is negated and sent, in the same way as toggleTop.
    settings->mute(!info->mute, wrap->channel());
}

void ChatVM::closeConversation(const ConversationWrapPtr& wrap) {
    ConversationProvider* provider = m_app.conversationProvider();
    if (!wrap || !provider) {
        return;
    }
    // Failures are not reported: the row simply stays.
    provider->deleteConversation(wrap->channel(), [](APIResult<APIReply> result) {
        if (!result) {
            qCWarning(zelApp).noquote() << "deleteConversation failed:" << result.error();
        }
    });
}

void ChatVM::clearConversationMessages(const ConversationWrapPtr& wrap) {
    ConversationProvider* provider = m_app.conversationProvider();
    if (!wrap || !provider) {
        return;
    }
    // Clearing needs the core's conversation object. A row with none does nothing.
    const RecentConversationPtr conversation =
            m_app.sdk().conversationManager().findConversation(wrap->channel());
    if (!conversation) {
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    ZelApp& app = m_app;
    provider->clearConversationMessages(conversation, [this, alive, &app,
                                                       conversation](APIResult<APIReply> result) {
        if (!result) {
            qCWarning(zelApp).noquote() << "clearConversationMessages failed:" << result.error();
            return;
        }
        // On success the preview is emptied locally and the clearChannelMessages endpoint is
        // invoked for the channel. The redraw happens only if the model still exists.
        conversation->lastMessage = nullptr;
        app.endpointManager().invoke(QString::fromLatin1(EndpointID::clearChannelMessages),
                                     std::any(ChannelParam{conversation->channel}));
        if (alive.lock()) {
            notifyListener();
        }
    });
}

QList<ChatMenus> ChatVM::chatMenus() const {
    return m_app.chatMenus();
}

bool ChatVM::isSelected(const ConversationWrap& wrap) const {
    // False whenever the app has no open channel.
    return m_app.openChannel && *m_app.openChannel == wrap.channel();
}

std::optional<QString> ChatVM::onlineTip(const ChannelInfo* info, std::int64_t nowSeconds) {
    if (!info) {
        return std::nullopt;
    }
    if (info->online) {
        return QString();
    }
    // For example, with the offline time at 1000 and now at 1090, elapsed is 90.
    const std::int64_t elapsed = nowSeconds - info->lastOffline;
    // Zero or negative means the recorded offline time is now or later. Both that case and an hour
    // or more give no mark.
    if (elapsed <= 0 || elapsed >= 3600) {
        return std::nullopt;
    }
    if (elapsed < 60) {
        return QStringLiteral("刚刚");
    }
    // Whole minutes, halves upwards.
    return QString::number((elapsed + 30) / 60) + QStringLiteral("分钟");
}

QString ChatVM::lastContent(const ConversationWrap& wrap) {
    const MessagePtr& message = wrap.lastMessage();
    // With no last message the line stays empty, even if a draft exists.
    if (!message) {
        return {};
    }
    // A draft wins over every message-based preview below.
    const QString& draft = wrap.remoteExtra()->draft;
    if (!draft.isEmpty()) {
        return draft;
    }
    if (message->isDeleted) {
        return {};
    }
    if (message->remoteExtra && message->remoteExtra->revoke) {
        return MessageTips::revokeTip(m_app, *message);
    }
    if (MessageTips::isFlame(*message)) {
        return MessageTips::flameTip(*message);
    }
    const QString digest = message->content ? message->content->conversationDigest() : QString();
    if (wrap.channel().channelType != ChannelTypeGroup) {
        return digest;
    }
    // Group messages without a sender get no prefix.
    if (message->fromUID.isEmpty()) {
        return digest;
    }
    const Channel sender(message->fromUID, ChannelTypePerson);
    if (const ChannelInfoPtr from = m_app.sdk().channelManager().getChannelInfo(sender)) {
        return from->title + QStringLiteral(": ") + digest;
    }
    // The prefix shows up once the member's information has arrived.
    requestChannelInfo(sender);
    return digest;
}

ConversationRow ChatVM::row(const ConversationWrap& wrap, qint64 nowMs) {
    ConversationRow row;
    const Channel& channel = wrap.channel();
    row.key = channel.getChannelKey();
    row.avatar = wrap.avatar();
    const ChannelInfoPtr info = wrap.channelInfo();
    // Without channel information, the online mark, name, identity icon and muted flag keep their
    // defaults.
    if (!info) {
        requestChannelInfo(channel);
    } else {
        // Milliseconds are cut to whole seconds: 5999 ms gives 5.
        if (const std::optional<QString> tip = onlineTip(info.get(), nowMs / 1000)) {
            row.showOnline = true;
            row.onlineTip = *tip;
        }
        row.displayName = jsonText(info->orgData, "displayName");
        row.identityIcon = jsonText(info->orgData, "identityIcon");
        if (!row.identityIcon.isEmpty()) {
            const Json* size = JsonUtil::field(info->orgData, "identitySize");
            if (size && size->is_object()) {
                // The size is read only when an icon exists and identitySize is a JSON object.
                // Otherwise it keeps QSize's default.
                row.identitySize = QSize(pixels(*size, "width"), pixels(*size, "height"));
            }
        }
        row.muted = info->mute;
    }
    // The live channel information decides the pin state when present. Otherwise the flag stored
    // in the conversation's extra record does.
    row.top = info ? info->top : wrap.top();
    row.selected = isSelected(wrap);
    // The conversation timestamp is in seconds and the formatter takes milliseconds.
    row.timeLabel = TimeFormat::getTimeStringAutoShort2(wrap.timestamp() * 1000, true, nowMs);
    if (const Typing* typing = m_app.typingManager().getTyping(channel)) {
        row.typing = true;
        // The text is two non-breaking spaces, then the typist's name in groups only, then the
        // label. While someone types, the draft, reminders and content are not computed.
        row.typingText = QStringLiteral("\u00a0\u00a0") +
                         (channel.channelType == ChannelTypeGroup ? typing->fromName : QString()) +
                         QString::fromUtf8(typingLabel);
    } else {
        row.draft = !wrap.remoteExtra()->draft.isEmpty();
        for (const ReminderPtr& reminder : wrap.simpleReminders()) {
            // Reminders that are done are left out.
            if (reminder && !reminder->done) {
                row.reminderLabels.append(reminder->text);
            }
        }
        row.content = lastContent(wrap);
    }
    // Negative counts from the core show as 0.
    row.unread = qMax(0, wrap.unread());
    return row;
}

void ChatVM::requestChannelInfo(const Channel& channel) {
    const QString key = channel.getChannelKey();
    // An empty channel ID is never requested. A key already waiting in the batch is not added
    // twice.
    if (channel.channelID.isEmpty() || m_pendingInfoKeys.contains(key)) {
        return;
    }
    // Rows are computed on every paint; a channel the server has nothing for
    // is asked for again only after a pause.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (const auto it = m_lastInfoRequest.constFind(key);
        it != m_lastInfoRequest.cend() && now - *it < infoRetryMs) {
        return;
    }
    m_lastInfoRequest.insert(key, now);
    m_pendingInfoKeys.insert(key);
    m_pendingInfo.append(channel);
    // Only the first entry of a batch schedules the flush, so each event-loop turn sends one
    // batch. The timer is tied to m_eventContext, so it cannot fire after the model is destroyed.
    if (m_pendingInfo.size() == 1) {
        QTimer::singleShot(0, &m_eventContext, [this] { flushChannelInfoRequests(); });
    }
}

void ChatVM::flushChannelInfoRequests() {
    // The batch and its keys are cleared before fetching, so requests made during the fetch start
    // a new batch.
    const QList<Channel> channels = std::exchange(m_pendingInfo, {});
    m_pendingInfoKeys.clear();
    ChannelManager& manager = m_app.sdk().channelManager();
    for (const Channel& channel : channels) {
        // Information that arrived after the request was queued is not fetched again.
        if (!manager.getChannelInfo(channel)) {
            manager.fetchChannelInfo(channel);
        }
    }
}

} // namespace zel
