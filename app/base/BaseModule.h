#pragma once

#include "app/core/ModuleManager.h"
#include "sdk/ListenerList.h"
#include "sdk/model/ChannelInfo.h"
#include "sdk/model/Message.h"
#include <QString>
#include <functional>
#include <optional>

namespace zel {

class ZelApp;

// Wires the application to the messaging core: content and cell
// registrations, server commands, notifications and the tone for received
// messages, the own profile, and the standard contributions (chat menus,
// message context menus, chat toolbars).
class BaseModule : public Module {
public:
    explicit BaseModule(ZelApp& app);
    ~BaseModule() override;

    QString id() const override { return QStringLiteral("base"); }
    void init() override;

    // Handlers, public so tests can drive them without a server.
    void handleCommand(const MessagePtr& message);
    void handleMessage(const MessagePtr& message);

    // Notifications may be shown for the message: they are on, it is no
    // system message and it is not the user's own.
    bool notificationAllowed(const MessagePtr& message) const;
    // "<sender's display name>: " in groups when known, then the digest.
    QString notificationText(const MessagePtr& message) const;

    // Whether the revoke entry is offered for the message (at nowSeconds).
    static bool canRevoke(ZelApp& app, const MessagePtr& message, std::int64_t nowSeconds);

    // The current time in seconds, for the revoke rule and online status.
    void setClock(std::function<std::int64_t()> nowSeconds) { m_now = std::move(nowSeconds); }

    // Address of the external screenshot tool's page ("screenshot/url" in
    // storage); the toolbar button is not offered without one.
    static constexpr auto screenshotURLKey = "screenshot/url";

private:
    void registerContents();
    void registerChatMenus();
    void registerMessageContextMenus();
    void registerChatToolbars();
    void playTone();
    void syncOwnProfile(const ChannelInfoPtr& info);
    QString themedIcon(const QString& name) const;

    ZelApp& m_app;
    std::function<std::int64_t()> m_now;
    ListenerToken m_cmdListener = 0;
    ListenerToken m_messageListener = 0;
    ListenerToken m_channelListener = 0;
    // Actions handed to the interface (notification clicks) check it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zel
