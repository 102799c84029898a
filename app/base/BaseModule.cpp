/*
 * Connects the application's base behaviour to the core at start-up. init sets the 401 logout, an
 * emoji endpoint, the content and cell registrations, listeners for server commands, received
 * messages and channel updates, and the chat menu, message context menus and toolbars.
 * handleCommand picks an action by command name: channel, conversation, typing, friend-apply,
 * reminder and online-status updates. handleMessage clears typing, refreshes channel data for
 * update and membership messages, then may show a desktop notification and play the tone. The
 * destructor removes the listeners whose tokens init stored. Callbacks that can run after the
 * module is gone first check a weak pointer taken from m_alive.
 */
#include "app/base/BaseModule.h"

#include "app/AppLog.h"
#include "app/base/ContactsSelectRequest.h"
#include "app/core/ConversationContext.h"
#include "app/core/StorageService.h"
#include "app/core/ZelApp.h"
#include "app/datasource/DataSource.h"
#include "app/services/DefaultEmojiService.h"
#include "sdk/ZelSDK.h"
#include "sdk/chat/ChatManager.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/ConversationManager.h"
#include "sdk/managers/ReminderManager.h"
#include "sdk/model/CMDContent.h"
#include "sdk/model/MessageText.h"
#include <QDateTime>

namespace zel {

namespace {

// Content types of the application (the catalogue of content classes).
namespace Type {
constexpr int time = -1;
constexpr int typing = -2;
constexpr int historySplit = -3;
constexpr int text = 1;
constexpr int image = 2;
constexpr int gif = 3;
constexpr int voice = 4;
constexpr int smallVideo = 5;
constexpr int location = 6;
constexpr int card = 7;
constexpr int mergeForward = 11;
constexpr int lottieSticker = 12;
constexpr int lottieEmojiSticker = 13;
// These three types have no row in the registration table; handleMessage uses them to refresh
// channel data, and their cell comes from the later checks of the cell factory.
constexpr int addMembers = 1002;
constexpr int removeMembers = 1003;
constexpr int channelUpdate = 1005;
constexpr int screenshot = 1014;
constexpr int stream = 98;
constexpr int signalMessage = 21000;
} // namespace Type

// Role values compared with the subscriber's role in canRevoke; either one lets a group member
// revoke any message that has an id.
constexpr int groupRoleOwner = 1;
constexpr int groupRoleManager = 2;

// One row of the registration table: a content type, the content class the
// core decodes it with (none: the core's own or none yet) and its cell. The
// cell choice is consulted in table order.
struct ContentRegistration {
    int type;
    // Null in every row of this table, so registerContents registers no content class and the
    // table only drives the choice of cell.
    ContentFactory content;
    // Several types can share a cell: lottieEmojiSticker uses the lottieSticker cell, and stream
    // uses the signalMessage cell.
    const char* cell;
};

const std::vector<ContentRegistration>& registrations() {
    // Built once on first use and shared by registerContents and the cell factory, which keeps
    // calling it after init has returned.
    static const std::vector<ContentRegistration> table = {
            {Type::text, nullptr, CellKinds::text},
            {Type::image, nullptr, CellKinds::image},
            {Type::gif, nullptr, CellKinds::gif},
            {Type::voice, nullptr, CellKinds::voice},
            {Type::smallVideo, nullptr, CellKinds::smallVideo},
            {Type::location, nullptr, CellKinds::location},
            {Type::card, nullptr, CellKinds::card},
            {Type::mergeForward, nullptr, CellKinds::mergeForward},
            {Type::lottieSticker, nullptr, CellKinds::lottieSticker},
            {Type::lottieEmojiSticker, nullptr, CellKinds::lottieSticker},
            {Type::screenshot, nullptr, CellKinds::screenshot},
            {Type::time, nullptr, CellKinds::time},
            {Type::typing, nullptr, CellKinds::typing},
            {Type::historySplit, nullptr, CellKinds::historySplit},
            {Type::signalMessage, nullptr, CellKinds::signalMessage},
            {Type::stream, nullptr, CellKinds::signalMessage},
    };
    return table;
}

// Types that would get the unsupported content and cell (none here).
const QList<int> unsupportMessageTypes;

QString str(const Json& json, std::string_view key) {
    // A missing key gives an empty string instead of no value.
    return JsonUtil::string(json, key).value_or(QString());
}

Channel channelOfParam(const Json& param) {
    const int type = JsonUtil::int32(param, "channel_type").value_or(0);
    // A channel_type outside 0..255, or a missing one, becomes 0, e.g. 300 -> 0 instead of a
    // narrowed 44.
    return Channel(str(param, "channel_id"), type >= 0 && type <= 255 ? std::uint8_t(type) : 0);
}

} // namespace

BaseModule::BaseModule(ZelApp& app)
    : m_app(app)
    , m_now([] { return QDateTime::currentSecsSinceEpoch(); }) {}

BaseModule::~BaseModule() {
    ZelSDK& sdk = m_app.sdk();
    // Only listeners that were added are removed, so destroying the module before init removes
    // nothing.
    if (m_cmdListener) {
        sdk.chatManager().removeCMDListener(m_cmdListener);
    }
    if (m_messageListener) {
        sdk.chatManager().removeMessageListener(m_messageListener);
    }
    if (m_channelListener) {
        sdk.channelManager().removeListener(m_channelListener);
    }
}

void BaseModule::init() {
    // Many callbacks below capture app by reference, so the ZelApp must outlive every endpoint,
    // menu and toolbar registered here.
    ZelApp& app = m_app;
    // 1. A 401 logs out.
    app.apiClient().logoutCallback = [&app]() { app.logout(); };
    // 2. The emoji table for whoever asks.
    app.endpointManager().setMethod(
            QString::fromLatin1(EndpointID::emojiService),
            [](const std::any&) { return std::any(&DefaultEmojiService::shared()); });
    // 3. Contents and cells.
    registerContents();
    // 4. Server commands.
    m_cmdListener = app.sdk().chatManager().addCMDListener(
            [this](const MessagePtr& message) { handleCommand(message); });
    // 5. Every received message.
    m_messageListener = app.sdk().chatManager().addMessageListener(
            [this](const MessagePtr& message) { handleMessage(message); });
    // 6. The own profile follows the channel cache.
    m_channelListener = app.sdk().channelManager().addListener(
            [this](const ChannelInfoPtr& info) { syncOwnProfile(info); });
    // 7. Contributions. The user information, channel settings and channel
    // management sections come with their screens.
    registerChatMenus();
    registerMessageContextMenus();
    registerChatToolbars();
    // 8. Loads the tone.
    playTone();
}

void BaseModule::registerContents() {
    ZelSDK& sdk = m_app.sdk();
    MessageManager& cells = m_app.messageManager();
    // Rows without a content factory are skipped; here that is every row.
    for (const ContentRegistration& r : registrations()) {
        if (r.content) {
            sdk.registerContent(r.type, r.content);
        }
    }
    // The first matching row wins, then the unsupported list (empty here), then system types. For
    // example 13 -> the lottieSticker cell, and 1002 -> the system cell only if
    // isSystemMessageType accepts it. nullopt means this factory gives no cell.
    cells.registerMessageFactor([](int type) -> std::optional<CellKind> {
        for (const ContentRegistration& r : registrations()) {
            if (r.type == type) {
                return CellKind(QString::fromLatin1(r.cell));
            }
        }
        if (unsupportMessageTypes.contains(type)) {
            return CellKind(QString::fromLatin1(CellKinds::unsupported));
        }
        if (isSystemMessageType(type)) {
            return CellKind(QString::fromLatin1(CellKinds::system));
        }
        return std::nullopt;
    });
    // The unknown content type gets its cell directly, outside the factory.
    cells.registerCell(MessageContentType::unknown,
                       CellKind(QString::fromLatin1(CellKinds::unknown)));
}

void BaseModule::playTone() {
    // Without a tone player the call does nothing.
    if (TonePlayer* tone = m_app.seams().tonePlayer) {
        tone->play();
    }
}

QString BaseModule::themedIcon(const QString& name) const {
    // Dark mode adds "_dark", e.g. "emoji" -> "emoji_dark"; any other mode keeps the name.
    return m_app.config().themeMode() == ThemeMode::dark ? name + QStringLiteral("_dark") : name;
}

void BaseModule::handleCommand(const MessagePtr& message) {
    // A null message or content that is not a CMDContent is ignored.
    auto content = std::dynamic_pointer_cast<CMDContent>(message ? message->content : nullptr);
    if (!content) {
        return;
    }
    qCInfo(zelApp).noquote() << "收到CMD->" << content->cmd;
    ZelSDK& sdk = m_app.sdk();
    const QString& cmd = content->cmd;
    const Json& param = content->param;

    if (cmd == QLatin1String("channelUpdate")) {
        // The fetch completes later, so the weak pointer confirms the module still exists; the
        // tone plays only when the fetch succeeded.
        std::weak_ptr<bool> alive = m_alive;
        sdk.channelManager().fetchChannelInfo(channelOfParam(param),
                                              [this, alive](Result<void> result) {
                                                  if (!alive.expired() && result) {
                                                      playTone();
                                                  }
                                              });
    } else if (cmd == QLatin1String("typing")) {
        m_app.typingManager().addTyping(channelOfParam(param), str(param, "from_uid"),
                                        str(param, "from_name"));
    } else if (cmd == QLatin1String("groupAvatarUpdate")) {
        // Refetches the group's info with no completion, so any failure goes unnoticed here.
        sdk.channelManager().fetchChannelInfo(Channel(str(param, "group_no"), ChannelTypeGroup));
    } else if (cmd == QLatin1String("unreadClear")) {
        if (const RecentConversationPtr conversation =
                    sdk.conversationManager().findConversation(channelOfParam(param))) {
            // A negative or missing count becomes 0, e.g. -3 -> 0; listeners are told of the
            // change only when the conversation exists.
            const int unread = JsonUtil::number(param, "unread").value_or(0);
            conversation->unread = unread > 0 ? unread : 0;
            sdk.conversationManager().notifyConversationListeners(conversation,
                                                                  ConversationAction::update);
        }
    } else if (cmd == QLatin1String("conversationDeleted")) {
        sdk.conversationManager().removeConversation(channelOfParam(param));
    } else if (cmd == QLatin1String("friendRequest")) {
        // A new request is stored as unread and dated with the command message's timestamp.
        FriendApply apply;
        apply.uid = str(param, "apply_uid");
        apply.to_name = str(param, "apply_name");
        apply.status = FriendApplyState::apply;
        apply.remark = str(param, "remark");
        apply.token = str(param, "token");
        apply.unread = true;
        apply.createdAt = message->timestamp;
        m_app.addFriendApply(apply);
    } else if (cmd == QLatin1String("friendAccept")) {
        const QString toUid = str(param, "to_uid");
        // Without to_uid nothing happens: no contacts sync and no endpoint notification.
        if (toUid.isEmpty()) {
            return;
        }
        if (const QString fromUid = str(param, "from_uid"); !fromUid.isEmpty()) {
            sdk.channelManager().fetchChannelInfo(Channel(fromUid, ChannelTypePerson));
        }
        m_app.dataSource().contactsSync();
        // Each apply is a copy; only the first one with a matching uid is changed and written back
        // through updateFriendApply.
        for (FriendApply apply : m_app.getFriendApplys()) {
            if (apply.uid == toUid) {
                apply.unread = false;
                apply.status = FriendApplyState::accepted;
                m_app.updateFriendApply(apply);
                break;
            }
        }
        // The change endpoints are invoked whether or not a matching apply was found.
        m_app.endpointManager().invokes(
                QString::fromLatin1(EndpointCategory::friendApplyDataChange));
    } else if (cmd == QLatin1String("friendDeleted")) {
        m_app.dataSource().contactsSync();
    } else if (cmd == QLatin1String("memberUpdate")) {
        sdk.channelManager().syncSubscribes(Channel(str(param, "group_no"), ChannelTypeGroup));
    } else if (cmd == QLatin1String("onlineStatus")) {
        const Channel person(str(param, "uid"), ChannelTypePerson);
        if (const ChannelInfoPtr info = sdk.channelManager().getChannelInfo(person)) {
            // Online only when "online" is the integer 1; any other value, or none, means offline
            // and stamps lastOffline with m_now.
            info->online = JsonUtil::integer(param, "online") == std::optional<std::int64_t>(1);
            if (!info->online) {
                info->lastOffline = m_now();
            }
            sdk.channelManager().notifyListeners(info);
        } else {
            // A person not yet cached is fetched instead of updated.
            sdk.channelManager().fetchChannelInfo(person);
        }
    } else if (cmd == QLatin1String("syncConversationExtra")) {
        sdk.conversationManager().syncExtra();
    } else if (cmd == QLatin1String("syncReminders")) {
        sdk.reminderManager().sync();
    } else if (cmd == QLatin1String("messageRevoke")) {
        // Only the conversation's last message is marked, and only when its id matches; the
        // revoker is the sender of the command message.
        const QString messageID = JsonUtil::idString(param, "message_id").value_or(QString());
        const RecentConversationPtr conversation =
                sdk.conversationManager().findConversation(message->channel);
        if (conversation && conversation->lastMessage && !messageID.isEmpty() &&
            conversation->lastMessage->messageID == messageID) {
            conversation->lastMessage->remoteExtra->revoke = true;
            conversation->lastMessage->remoteExtra->revoker = message->fromUID;
            sdk.conversationManager().notifyConversationListeners(conversation,
                                                                  ConversationAction::update);
        }
    }
}

bool BaseModule::notificationAllowed(const MessagePtr& message) const {
    // No notification when notifications are off, for system types, or for one's own messages.
    return !m_app.notificationIsClose() && !isSystemMessageType(message->contentType()) &&
           !message->send(m_app.loginInfo().uid);
}

QString BaseModule::notificationText(const MessagePtr& message) const {
    QString text;
    if (message->channel.channelType == ChannelTypeGroup) {
        // In groups the sender's cached displayName prefixes the digest, e.g. "X: " followed by
        // the digest; an uncached sender adds no prefix.
        if (const ChannelInfoPtr from = m_app.sdk().channelManager().getChannelInfo(
                    Channel(message->fromUID, ChannelTypePerson))) {
            text = str(from->orgData, "displayName") + QStringLiteral(": ");
        }
    }
    if (message->content) {
        text += message->content->conversationDigest();
    }
    return text;
}

void BaseModule::handleMessage(const MessagePtr& message) {
    if (!message) {
        return;
    }
    qCInfo(zelApp).noquote() << "收到消息->" << message->channel.getChannelKey()
                             << message->clientMsgNo << message->contentType();
    ZelSDK& sdk = m_app.sdk();
    // Any message on a channel ends the typing indicator of that channel.
    if (m_app.typingManager().hasTyping(message->channel)) {
        m_app.typingManager().removeTyping(message->channel);
    }
    switch (message->contentType()) {
    case Type::channelUpdate:
        sdk.channelManager().fetchChannelInfo(message->channel);
        break;
    case Type::addMembers:
    case Type::removeMembers:
        sdk.channelManager().syncSubscribes(message->channel);
        break;
    default:
        break;
    }
    // Messages that may not notify also return before playTone, so they play no tone.
    if (!notificationAllowed(message)) {
        return;
    }
    const QString body = notificationText(message);
    const ChannelInfoPtr info = sdk.channelManager().getChannelInfo(message->channel);
    Notifier* notifier = m_app.seams().notifier;
    // A desktop notification needs an unmuted channel (an unknown channel counts as unmuted), a
    // reddot header and an available notifier; the tone plays even when muted.
    if ((!info || !info->mute) && message->header.reddot && notifier && notifier->available()) {
        DesktopNotification notification;
        notification.title = info ? str(info->orgData, "displayName") : QStringLiteral("通知");
        notification.body = body;
        notification.icon = m_app.avatarChannel(message->channel);
        // The click handler runs later, so the weak pointer confirms the module still exists
        // before opening the conversation.
        std::weak_ptr<bool> alive = m_alive;
        const Channel channel = message->channel;
        notification.onClick = [this, alive, channel]() {
            if (!alive.expired()) {
                m_app.endpoints().showConversation(channel);
            }
        };
        notifier->show(notification);
    }
    playTone();
}

void BaseModule::syncOwnProfile(const ChannelInfoPtr& info) {
    LoginInfo& login = m_app.loginInfo();
    // Only updates about the user's own person channel change the login profile.
    if (!info || login.uid.isEmpty() || info->channel != Channel(login.uid, ChannelTypePerson)) {
        return;
    }
    login.name = info->title;
    login.shortNo = str(info->orgData, "short_no");
    // sex is 1 only for the integer 1, else 0; the profile is saved on every matching update.
    login.sex = JsonUtil::integer(info->orgData, "sex") == std::optional<std::int64_t>(1) ? 1 : 0;
    login.save();
}

bool BaseModule::canRevoke(ZelApp& app, const MessagePtr& message, std::int64_t nowSeconds) {
    // A message without a server id can never be revoked.
    if (!message || message->messageID.isEmpty()) {
        return false;
    }
    if (message->channel.channelType == ChannelTypeGroup) {
        const SubscriberPtr me = app.sdk().channelManager().getSubscribeOfMe(message->channel);
        // Group owners and managers may revoke any message, with no time limit.
        if (me && (me->role == groupRoleOwner || me->role == groupRoleManager)) {
            return true;
        }
    }
    if (!message->send(app.loginInfo().uid)) {
        return false;
    }
    const int limit = app.remoteConfig().revokeSecond;
    // Example: limit 120 and timestamp 1000: now 1100 gives 100 <= 120, true; now 1200 gives 200 >
    // 120, false. A limit of 0 or less means no time limit.
    return limit <= 0 || nowSeconds - message->timestamp <= limit;
}

void BaseModule::registerChatMenus() {
    ZelApp& app = m_app;
    app.chatMenusRegister(
            QStringLiteral("chatmenus.startchat"),
            [this, &app](const std::any&) -> std::optional<ChatMenus> {
                // A fresh menu is built each time it is asked for.
                ChatMenus menus;
                menus.icon = themedIcon(QStringLiteral("start_chat"));
                menus.title = QStringLiteral("发起群聊");
                menus.sort = 0;
                menus.onClick = [&app]() {
                    ContactsSelectRequest request;
                    request.title = QStringLiteral("发起群聊");
                    request.onFinish = [&app](const QStringList& uids,
                                              std::function<void(bool)> finished) {
                        ChannelDataSource* groups = app.dataSource().channelDataSource();
                        // With no uids or no channel data source it returns without calling
                        // finished.
                        if (uids.isEmpty() || !groups) {
                            return;
                        }
                        groups->createChannel(uids, [&app, finished](APIResult<Json> result) {
                            // On failure apiError is set, so its msg is shown and finished gets
                            // false; on success finished gets true before the left route pops.
                            if (!result) {
                                if (Toaster* toaster = app.seams().toaster) {
                                    toaster->error(result.apiError()->msg);
                                }
                                if (finished) {
                                    finished(false);
                                }
                                return;
                            }
                            if (finished) {
                                finished(true);
                            }
                            app.routeLeft().pop();
                        });
                    };
                    app.routeLeft().push(std::any(request));
                };
                return menus;
            },
            0);
}

void BaseModule::registerMessageContextMenus() {
    ZelApp& app = m_app;
    EndpointCommon& endpoints = app.endpoints();
    // Sort values 0 to 4000 order the context menu: reply, copy, forward, multi-select, revoke.
    // Actions hold the context by reference and must run while it exists.
    endpoints.registerMessageContextMenus(
            QStringLiteral("contextmenus.reply"),
            [](const MessagePtr& message, ConversationContext& context) {
                return std::optional<MessageContextMenus>(
                        {{}, QStringLiteral("回复"), [message, &context]() {
                             context.reply(message);
                         }});
            },
            0);
    endpoints.registerMessageContextMenus(
            QStringLiteral("contextmenus.copy"),
            [&app](const MessagePtr& message,
                   ConversationContext&) -> std::optional<MessageContextMenus> {
                // Copy is offered only for text messages.
                if (message->contentType() != MessageContentType::text) {
                    return std::nullopt;
                }
                return MessageContextMenus{
                        {}, QStringLiteral("复制"), [&app, message]() {
                            // Content that is not a MessageText copies an empty string.
                            auto text = std::dynamic_pointer_cast<MessageText>(message->content);
                            if (Clipboard* clipboard = app.seams().clipboard) {
                                clipboard->setText(text ? text->text : QString());
                            }
                        }};
            },
            1000);
    endpoints.registerMessageContextMenus(
            QStringLiteral("contextmenus.forward"),
            [&app](const MessagePtr& message,
                   ConversationContext& context) -> std::optional<MessageContextMenus> {
                // Forward is hidden for types in app.notSupportForward.
                if (app.notSupportForward.contains(message->contentType())) {
                    return std::nullopt;
                }
                return MessageContextMenus{{}, QStringLiteral("转发"), [message, &context]() {
                                               context.fowardMessageUI(message);
                                           }};
            },
            2000);
    endpoints.registerMessageContextMenus(
            QStringLiteral("contextmenus.muli"),
            [](const MessagePtr& message, ConversationContext& context) {
                return std::optional<MessageContextMenus>(
                        {{}, QStringLiteral("多选"), [message, &context]() {
                             context.setEditOn(true);
                             // Multi-select turns edit mode on and checks the message the menu was
                             // opened on.
                             context.checkedMessage(message, true);
                         }});
            },
            3000);
    endpoints.registerMessageContextMenus(
            QStringLiteral("contextmenus.revoke"),
            [this, &app](const MessagePtr& message,
                         ConversationContext& context) -> std::optional<MessageContextMenus> {
                // The revoke rule is checked once, when the menu is built, not when it is clicked.
                if (!canRevoke(app, message, m_now())) {
                    return std::nullopt;
                }
                return MessageContextMenus{
                        {}, QStringLiteral("撤回"), [&app, message, &context]() {
                            // Only a failure is reported, as a toast with the error's msg.
                            context.revokeMessage(message, [&app](APIResult<Json> result) {
                                if (!result) {
                                    if (Toaster* toaster = app.seams().toaster) {
                                        toaster->error(result.apiError()->msg);
                                    }
                                }
                            });
                        }};
            },
            4000);
}

void BaseModule::registerChatToolbars() {
    ZelApp& app = m_app;
    EndpointCommon& endpoints = app.endpoints();
    endpoints.registerChatToolbar(
            QStringLiteral("chattoolbar.emoji"), [this](ConversationContext& context) {
                // The emoji and image entries carry no click function.
                return std::optional<ChatToolbar>({{},
                                                   QStringLiteral("emoji"),
                                                   themedIcon(QStringLiteral("emoji")),
                                                   &context,
                                                   {}});
            });
    endpoints.registerChatToolbar(
            QStringLiteral("chattoolbar.screenshot"),
            [this, &app](ConversationContext& context) -> std::optional<ChatToolbar> {
                // The screenshot entry appears only when storage holds a URL; that URL is read
                // when the toolbar is built and captured for the click.
                const QString url = app.storage()
                                            .getItem(QString::fromLatin1(screenshotURLKey))
                                            .value_or(QString());
                if (url.isEmpty()) {
                    return std::nullopt;
                }
                return ChatToolbar{{},
                                   QStringLiteral("button"),
                                   themedIcon(QStringLiteral("screenshot")),
                                   &context,
                                   [&app, url]() {
                                       // Without a URL opener the click does nothing.
                                       if (UrlOpener* opener = app.seams().urlOpener) {
                                           opener->open(url);
                                       }
                                   }};
            });
    endpoints.registerChatToolbar(
            QStringLiteral("chattoolbar.image"), [this](ConversationContext& context) {
                return std::optional<ChatToolbar>({{},
                                                   QStringLiteral("image"),
                                                   themedIcon(QStringLiteral("picture")),
                                                   &context,
                                                   {}});
            });
}

} // namespace zel
