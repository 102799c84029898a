#pragma once

#include "sdk/ListenerList.h"
#include "sdk/model/Channel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QVariantAnimation;

namespace zel {

class AvatarView;
class ZelApp;

// The open conversation on the right: the channel header (back button on
// small windows, avatar, name, the registered header items and the "more"
// mark), the message area below it, and the channel settings panel that a
// click on the header slides in from the right edge. Keyed by the channel
// key: another conversation gets a fresh page.
class ChatContentPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 95;
    static constexpr int kPanelWidth = 340;
    // Above this window width the panel narrows the chat; below it overlays.
    static constexpr int kWideWindow = 1275;
    // Up to this window width the header has a back button.
    static constexpr int kSmallWindow = 640;

    ChatContentPage(ZelApp& app, const Channel& channel, std::int64_t initLocateMessageSeq = 0,
                    QWidget* parent = nullptr);
    ~ChatContentPage() override;

    const Channel& channel() const { return m_channel; }
    QString key() const { return m_channel.getChannelKey(); }
    std::int64_t initLocateMessageSeq() const { return m_initLocateMessageSeq; }

    QWidget* header() const { return m_header; }
    QAbstractButton* backButton() const;
    AvatarView* avatar() const { return m_avatar; }
    QString displayName() const { return m_displayName; }
    QList<QWidget*> headerRightItems() const { return m_rightItems; }
    QWidget* moreButton() const { return m_more; }
    QWidget* messageArea() const { return m_messageArea; }
    QWidget* settingsPanel() const { return m_panel; }

    bool settingsOpen() const { return m_settingsOpen; }
    void setSettingsOpen(bool open);
    void toggleSettings() { setSettingsOpen(!m_settingsOpen); }
    // Fraction of the panel in view (0 closed, 1 open).
    qreal panelProgress() const { return m_progress; }
    // The panel's movement (150 ms by default; 0: at once).
    void setSlideDuration(int ms) { m_slideMs = ms; }
    // The panel lies over the chat (windows up to kWideWindow wide).
    bool panelOverlays() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshHeader();
    void relayout();
    void watchWindow();
    int windowWidth() const;

    ZelApp& m_app;
    Channel m_channel;
    std::int64_t m_initLocateMessageSeq = 0;
    QWidget* m_header = nullptr;
    QAbstractButton* m_back = nullptr;
    AvatarView* m_avatar = nullptr;
    QWidget* m_title = nullptr;
    QString m_displayName;
    QList<QWidget*> m_rightItems;
    QWidget* m_more = nullptr;
    QWidget* m_messageArea = nullptr;
    QWidget* m_panel = nullptr;
    QWidget* m_panelShadow = nullptr;
    QPointer<QWidget> m_watchedWindow;
    QPointer<QVariantAnimation> m_slide;
    bool m_settingsOpen = false;
    qreal m_progress = 0;
    int m_slideMs = 150;
    ListenerToken m_channelInfoToken = 0;
};

} // namespace zel
