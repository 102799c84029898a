/*
 * Builds and lays out one open conversation: a header with a back button, avatar, title,
 * registered right-hand items and a "more" mark, a tiled chat background, and a settings panel
 * that slides in from the right. Geometry is computed by hand in relayout, which runs on resizes
 * of the page and of its top-level window (seen through an event filter) and on every step of a
 * slide animation that moves m_progress between 0 and 1. A channel-info listener added in the
 * constructor and removed in the destructor refreshes the header's name and avatar.
 */
#include "ui/chat/ChatContentPage.h"

#include "app/core/ZelApp.h"
#include "assets/AssetStore.h"
#include "sdk/ZelSDK.h"
#include "sdk/managers/ChannelManager.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AvatarView.h"
#include "ui/widgets/IconButton.h"

#include <QApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QVariantAnimation>

namespace zel {

namespace {

// Horizontal header padding, the square size of the back button and right-hand items, the "more"
// button's size, and the panel shadow's width, all in pixels.
constexpr int kPadX = 20;
constexpr int kSlot = 40;
constexpr int kMore = 35;
constexpr int kShadowWidth = 16;

// The header bar: a click anywhere on it (outside its buttons) toggles the
// settings panel.
class ChannelHeader : public QWidget {
public:
    ChannelHeader(std::function<void()> onClick, QWidget* parent)
        : QWidget(parent)
        , m_onClick(std::move(onClick)) {
        setObjectName(QStringLiteral("zel-chatcontent-header"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Only a left press arms a click; the release must also be left and inside the header.
    void mousePressEvent(QMouseEvent* event) override {
        m_pressed = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // std::exchange clears the flag on every release, so a release with no press before it
        // never counts as a click.
        const bool click = std::exchange(m_pressed, false) && event->button() == Qt::LeftButton &&
                           rect().contains(mapFromGlobal(event->globalPosition().toPoint()));
        event->accept();
        if (click && m_onClick) {
            // The call runs on a copy, so it does not depend on m_onClick staying intact while it
            // executes.
            const auto f = m_onClick;
            f();
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ThemePalette& pal = Theme::instance().palette();
        p.fillRect(rect(), Theme::instance().isDark() ? pal.secondary : QColor(Qt::white));
        p.setPen(pal.divider);
        p.drawLine(0, height() - 1, width(), height() - 1);
    }

private:
    std::function<void()> m_onClick;
    bool m_pressed = false;
};

// The channel's display name, one line, cut with an ellipsis.
class HeaderTitle : public QWidget {
public:
    explicit HeaderTitle(QWidget* parent)
        : QWidget(parent) {
        // Mouse events pass through the title to the header beneath, so a click on the name still
        // toggles the panel.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setText(const QString& text) {
        m_text = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFont font = Theme::font(16, QFont::DemiBold);
        p.setFont(font);
        p.setPen(Theme::instance().palette().text);
        // Cut to the widget's current width, so the name shortens as relayout narrows the title.
        const QString shown = QFontMetrics(font).elidedText(m_text, Qt::ElideRight, width());
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    QString m_text;
};

// Three dots in a circle, in the theme colour; darker under the pointer.
class MoreButton : public QWidget {
public:
    explicit MoreButton(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("zel-chatcontent-more"));
        setFixedSize(kMore, kMore);
        // Without this attribute the widget receives no HoverEnter or HoverLeave events and the
        // darker shade never appears.
        setAttribute(Qt::WA_Hover);
        setToolTip(QStringLiteral("更多"));
    }
    bool hovered() const { return m_hover; }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) {
            m_hover = e->type() == QEvent::HoverEnter;
            update();
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor color = Theme::instance().palette().accent;
        if (m_hover) {
            // darker(130) divides the brightness by 1.3.
            color = color.darker(130);
        }
        // The 3 px inset keeps the 1.8 px ring inside the widget; the three dots sit 7 px apart
        // around the centre.
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(color, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const qreal cy = r.center().y();
        for (int i = -1; i <= 1; ++i) {
            p.drawEllipse(QPointF(r.center().x() + i * 7.0, cy), 1.9, 1.9);
        }
    }

private:
    bool m_hover = false;
};

// Where the message view of the conversation goes: the chat background.
class MessageArea : public QWidget {
public:
    explicit MessageArea(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("zel-conversation"));
        // Both branches fill the whole damaged rect, which is what lets Qt skip erasing the
        // background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        if (Theme::instance().isDark()) {
            p.fillRect(event->rect(), Theme::instance().palette().background);
            return;
        }
        p.fillRect(event->rect(), QColor(245, 247, 249));
        const QPixmap& tile = backgroundTile();
        if (!tile.isNull()) {
            p.drawTiledPixmap(rect(), tile);
        }
    }

private:
    static const QPixmap& backgroundTile() {
        // A static local, so the SVG is rendered once, on first paint, at the application's pixel
        // ratio at that moment; a missing asset leaves a null pixmap and only the plain fill
        // shows.
        static const QPixmap tile = [] {
            const std::optional<QByteArray> svg =
                    AssetStore::read(QStringLiteral("/images/chat_bg.svg"));
            if (!svg) {
                return QPixmap();
            }
            QSvgRenderer renderer(*svg);
            const QSize size =
                    renderer.defaultSize().isValid() ? renderer.defaultSize() : QSize(240, 240);
            const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
            QPixmap pm(size * dpr);
            pm.fill(Qt::transparent);
            QPainter painter(&pm);
            renderer.render(&painter);
            painter.end();
            // Setting the ratio after rendering makes the pixmap's logical size equal size, so
            // tiles are not drawn dpr times too large.
            pm.setDevicePixelRatio(dpr);
            return pm;
        }();
        return tile;
    }
};

// The settings panel's place. Its content belongs to the channel settings.
class SettingsPanelSlot : public QWidget {
public:
    explicit SettingsPanelSlot(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("zel-channelsetting-panel"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ThemePalette& pal = Theme::instance().palette();
        p.fillRect(rect(), pal.surface);
        p.setPen(pal.divider);
        p.drawLine(0, 0, 0, height());
    }
};

// The shadow the overlaying panel casts on the chat to its left.
class PanelShadow : public QWidget {
public:
    explicit PanelShadow(QWidget* parent)
        : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The gradient runs from the right edge, in the palette's shadow colour, to fully
        // transparent at the left.
        QLinearGradient g(width(), 0, 0, 0);
        QColor c = Theme::instance().palette().shadow;
        g.setColorAt(0, c);
        c.setAlpha(0);
        g.setColorAt(1, c);
        p.fillRect(rect(), g);
    }
};

} // namespace

ChatContentPage::ChatContentPage(ZelApp& app, const Channel& channel,
                                 std::int64_t initLocateMessageSeq, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_channel(channel)
    , m_initLocateMessageSeq(initLocateMessageSeq) {
    setObjectName(QStringLiteral("zel-chatcontent"));
    setProperty("key", key());

    m_messageArea = new MessageArea(this);
    m_messageArea->setProperty("key", key());

    // The header's click toggles the panel; the back, avatar and title widgets sit inside it.
    m_header = new ChannelHeader([this] { toggleSettings(); }, this);
    auto* back = new IconButton(QStringLiteral("back"), kSlot, 20, m_header);
    back->setObjectName(QStringLiteral("zel-chatcontent-back"));
    back->setCursor(Qt::PointingHandCursor);
    // Its click pops the stack and leaves the panel alone.
    connect(back, &QAbstractButton::clicked, this, [this] { m_app.routeRight().pop(); });
    m_back = back;
    // The 0.2 rounding factor on a 50 px avatar gives the 10 px corners.
    m_avatar = new AvatarView(50, 0.2, m_header); // 10 px corners
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title = new HeaderTitle(m_header);
    // Endpoints hand over std::any values; only non-null QWidget pointers are taken, reparented
    // into the header and laid out, and anything else is skipped.
    for (const std::any& item : m_app.endpoints().channelHeaderRightItems(m_channel)) {
        if (QWidget* const* widget = std::any_cast<QWidget*>(&item); widget && *widget) {
            (*widget)->setParent(m_header);
            m_rightItems.append(*widget);
        }
    }
    m_more = new MoreButton(m_header);

    m_panelShadow = new PanelShadow(this);
    // Panel and shadow stay hidden until relayout shows them for a progress above zero.
    m_panelShadow->hide();
    m_panel = new SettingsPanelSlot(this);
    m_panel->setProperty("key", key());
    m_panel->hide();

    ChannelManager& channels = m_app.sdk().channelManager();
    // Other channels' updates are ignored; the token lets the destructor remove exactly this
    // listener.
    m_channelInfoToken = channels.addListener([this](const ChannelInfoPtr& info) {
        if (info && info->channel == m_channel) {
            refreshHeader();
        }
    });
    // The fetch is requested after the listener exists, so an update it produces is not missed.
    if (!channels.getChannelInfo(m_channel)) {
        channels.fetchChannelInfo(m_channel);
    }
    connect(&Theme::instance(), &Theme::changed, this, [this] { update(); });
    refreshHeader();
}

ChatContentPage::~ChatContentPage() {
    m_app.sdk().channelManager().removeListener(m_channelInfoToken);
    // The QPointer is null if the window was already destroyed, in which case there is no filter
    // to remove.
    if (m_watchedWindow) {
        m_watchedWindow->removeEventFilter(this);
    }
}

QAbstractButton* ChatContentPage::backButton() const {
    return m_back;
}

void ChatContentPage::refreshHeader() {
    const ChannelInfoPtr info = m_app.sdk().channelManager().getChannelInfo(m_channel);
    // An absent channel info or displayName key leaves an empty name.
    m_displayName =
            info ? JsonUtil::string(info->orgData, "displayName").value_or(QString()) : QString();
    // m_title is created as a HeaderTitle in the constructor, which this cast relies on.
    static_cast<HeaderTitle*>(m_title)->setText(m_displayName);
    m_avatar->setUrl(m_app.avatarChannel(m_channel));
}

int ChatContentPage::windowWidth() const {
    const QWidget* win = window();
    // Without a window the page's own width stands in.
    return win ? win->width() : width();
}

bool ChatContentPage::panelOverlays() const {
    return windowWidth() <= kWideWindow;
}

void ChatContentPage::setSettingsOpen(bool open) {
    if (open == m_settingsOpen) {
        return;
    }
    m_settingsOpen = open;
    // A running slide is stopped and deleted; the new one starts from the current m_progress, so
    // reversing mid-slide continues from where the panel is.
    if (m_slide) {
        m_slide->stop();
        delete m_slide.data();
    }
    const qreal target = open ? 1.0 : 0.0;
    // A duration of 0 or less jumps straight to the end position with one relayout.
    if (m_slideMs <= 0) {
        m_progress = target;
        relayout();
        return;
    }
    auto* slide = new QVariantAnimation(this);
    slide->setStartValue(m_progress);
    slide->setEndValue(target);
    // The duration scales with the distance left: closing from 0.4 with 150 ms takes 60 ms.
    slide->setDuration(int(m_slideMs * qAbs(target - m_progress)));
    slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toReal();
        relayout();
    });
    // The finished handler sets the exact target in case the last valueChanged stopped short of
    // it.
    connect(slide, &QVariantAnimation::finished, this, [this, target] {
        m_progress = target;
        relayout();
    });
    m_slide = slide;
    // DeleteWhenStopped frees the animation when it ends, and the QPointer m_slide then reads
    // null.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void ChatContentPage::relayout() {
    const int w = width();
    const int h = height();
    m_header->setGeometry(0, 0, w, kHeaderHeight);

    // Header, left to right; the items on the right from the right edge.
    const bool small = windowWidth() <= kSmallWindow;
    int x = kPadX;
    m_back->setVisible(small);
    if (small) {
        // Centred vertically: (95 - 40) / 2 = 27.
        m_back->setGeometry(8, (kHeaderHeight - kSlot) / 2, kSlot, kSlot);
        x = 8 + kSlot + 4;
    }
    m_avatar->move(x, (kHeaderHeight - 50) / 2);
    x += 50 + 12;
    int right = w - kPadX;
    m_more->move(right - kMore, (kHeaderHeight - kMore) / 2);
    right -= kMore + 6;
    // Items are placed from the right edge in reverse, so the list's order reads left to right in
    // the header.
    for (auto it = m_rightItems.crbegin(); it != m_rightItems.crend(); ++it) {
        right -= kSlot;
        (*it)->setGeometry(right, (kHeaderHeight - kSlot) / 2, kSlot, kSlot);
        (*it)->show();
    }
    // The title fills what remains between the avatar and the right-hand items, less 8 px, and
    // never gets a negative width.
    m_title->setGeometry(x, 0, qMax(0, right - 8 - x), kHeaderHeight);

    // Below: the chat, and the panel sliding in from the right edge.
    const int bodyHeight = qMax(0, h - kHeaderHeight);
    // The visible part of the panel in pixels: a progress of 0.5 shows 170 of 340.
    const int shown = qRound(kPanelWidth * m_progress);
    const bool overlay = panelOverlays();
    // When overlaid the chat keeps the full width; otherwise it narrows by exactly the visible
    // part of the panel.
    m_messageArea->setGeometry(0, kHeaderHeight, overlay ? w : qMax(0, w - shown), bodyHeight);
    // The panel keeps its full width and moves, so it slides in rather than being squeezed.
    m_panel->setGeometry(w - shown, kHeaderHeight, kPanelWidth, bodyHeight);
    m_panel->setVisible(shown > 0);
    m_panelShadow->setGeometry(w - shown - kShadowWidth, kHeaderHeight, kShadowWidth, bodyHeight);
    // The shadow sits just left of the panel and only shows when the panel lies over the chat.
    m_panelShadow->setVisible(shown > 0 && overlay);
    // The panel goes above the chat and the shadow, and the header above everything.
    m_panel->raise();
    m_header->raise();
}

void ChatContentPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ChatContentPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window is looked up on show, when the page has its final parent, so the filter lands on
    // the right window.
    watchWindow();
    relayout();
}

void ChatContentPage::watchWindow() {
    QWidget* win = window();
    // A page with no parent is its own window, and its resizes already reach resizeEvent.
    if (win == m_watchedWindow || win == this) {
        return;
    }
    if (m_watchedWindow) {
        m_watchedWindow->removeEventFilter(this);
    }
    m_watchedWindow = win;
    win->installEventFilter(this);
}

bool ChatContentPage::eventFilter(QObject* watched, QEvent* event) {
    // The back button and the panel's mode follow the window's width.
    if (watched == m_watchedWindow && event->type() == QEvent::Resize) {
        relayout();
    }
    // The base result is returned so the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace zel
