#pragma once

#include "sdk/model/Channel.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <any>
#include <functional>
#include <optional>

namespace zel {

class EndpointManager;

// What the user-information popup's content is built with (endpoint
// VekBase::userInfoViewSid; the handler returns a new QWidget*).
struct UserInfoViewParam {
    QString uid;
    std::optional<Channel> fromChannel;
    QString vercode;
    std::function<void()> onClose; // the card asks to close
};

// The conversation picker's content (endpoint VekBase::conversationSelectViewSid).
struct ConversationSelectViewParam {
    QString title;
    std::function<void(const QList<Channel>& channels)> onFinished; // closes, then hands on
    std::function<void()> onCancel;
};

// The own profile's content (endpoint VekBase::meInfoViewSid).
struct MeInfoViewParam {
    std::function<void()> onClose;
};

// Wraps the main screen and hosts its global dialogs: the user-information
// popup and the conversation picker (400 pixels wide, no dimming, closed by a
// click outside or Esc), the own profile, and confirmation alerts. The
// popups' contents come from the screens that own them, through the endpoint
// registry (sids below); without one the popup stays empty.
class VekBase : public QWidget {
    Q_OBJECT

public:
    static constexpr auto userInfoViewSid = "vekbase.userInfoView";
    static constexpr auto conversationSelectViewSid = "vekbase.conversationSelectView";
    static constexpr auto meInfoViewSid = "vekbase.meInfoView";
    static constexpr int kPopupWidth = 400;

    // Takes ownership of main. endpoints may be null (no popup contents).
    VekBase(QWidget* main, EndpointManager* endpoints, QWidget* parent = nullptr);

    void showUserInfo(const QString& uid, std::optional<Channel> fromChannel = std::nullopt,
                      const QString& vercode = {});
    void hideUserInfo();
    QString userInfoUid() const { return m_userInfoUid; }

    void showConversationSelect(std::function<void(const QList<Channel>&)> onFinished,
                                const QString& title = QStringLiteral("转发"));
    void hideConversationSelect();

    // The own profile: 400 wide with a body 500 high; onClosed runs when it closes.
    void showMeInfo(std::function<void()> onClosed);
    void hideMeInfo();

    // A confirmation with the standard buttons; a click outside does not close it.
    void showAlert(const QString& content, const QString& title, std::function<void()> onOk);

    QWidget* mainWidget() const { return m_main; }
    // The popup frames and the alert on screen (tests).
    QWidget* userInfoPopup() const { return m_userInfo; }
    QWidget* conversationSelectPopup() const { return m_conversationSelect; }
    QWidget* meInfoPopup() const { return m_meInfo; }
    QWidget* alert() const { return m_alert; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* popup(QWidget* content, int bodyHeight, std::function<void()> onCancel);
    void closePopup(QPointer<QWidget>& popup);
    QWidget* build(const char* sid, const std::any& param) const;

    QWidget* m_main;
    EndpointManager* m_endpoints;
    QString m_userInfoUid;
    QPointer<QWidget> m_userInfo;
    QPointer<QWidget> m_conversationSelect;
    QPointer<QWidget> m_meInfo;
    std::function<void()> m_meInfoClosed;
    QPointer<QWidget> m_alert;
};

} // namespace zel
