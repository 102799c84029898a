/*
 * Hosts the main widget and the global overlays drawn over it. Each overlay is a Layer: a child
 * that covers this widget, optionally dims it, centres one card painted with a soft shadow, and
 * calls onCancel on Esc or, when allowed, on a press outside the card. popup() builds the three
 * popups around content that build() fetches from the endpoint registry. The popups are tracked in
 * QPointer members, so resizeEvent and closePopup can tell which ones still exist. Showing a popup
 * first closes the earlier one of the same kind. Alerts are built inline with their own buttons
 * and close themselves.
 */
#include "ui/nav/VekBase.h"

#include "app/core/EndpointManager.h"
#include "ui/UiLog.h"
#include "ui/theme/Motion.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ScaleEffect.h"
#include "ui/widgets/ZelButton.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zel {

namespace {

// Size in pixels of the shadow margin. Cards are kShadow larger than their visible body on every
// side, and the body is painted inset by that amount.
constexpr int kShadow = 12;

void paintShadowedCard(QPainter& p, const QRectF& card, qreal radius) {
    const ThemePalette& pal = Theme::instance().palette();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Twelve rounded rectangles are drawn from the outermost (i = 12) inward, each shifted 3
    // pixels down. Each one's alpha is the palette alpha times 0.16 × (1 − i/12): 0 for i = 12,
    // 0.08 for i = 6 and about 0.147 for i = 1. Because the rectangles overlap, the shadow darkens
    // toward the card.
    for (int i = kShadow; i > 0; --i) {
        QColor s = pal.shadow;
        s.setAlphaF(s.alphaF() * 0.16f * (1.0f - float(i) / kShadow));
        p.setBrush(s);
        p.drawRoundedRect(card.adjusted(-i, -i + 3, i, i + 3), radius + i, radius + i);
    }
    // The surface is painted last, over the shadow rings.
    p.setBrush(pal.surface);
    p.drawRoundedRect(card, radius, radius);
}

// A full-size layer over the main screen holding one card in its middle.
// A click beside the card or Esc cancels when the layer allows it.
class Layer : public QWidget {
public:
    Layer(QWidget* parent, bool dim, bool cancelOutside, std::function<void()> onCancel)
        : QWidget(parent)
        , dim(dim)
        , cancelOutside(cancelOutside)
        , onCancel(std::move(onCancel)) {
        setGeometry(parent->rect());
        setFocusPolicy(Qt::StrongFocus);
        card = new QWidget(this);
        card->setObjectName(QStringLiteral("zel-popup-card"));
        card->setAttribute(Qt::WA_TranslucentBackground);
        // The layer watches the card's events so it can draw the shadowed card whenever the card
        // repaints.
        card->installEventFilter(this);
    }

    void placeCard() {
        setGeometry(parentWidget()->rect());
        // The vertical offset is clamped at 0, so a card taller than the window stays at the top
        // instead of going above it.
        card->move((width() - card->width()) / 2, qMax(0, (height() - card->height()) / 2));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == card && event->type() == QEvent::Paint) {
            QPainter p(card);
            paintShadowedCard(
                    p, QRectF(card->rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow), 10);
        }
        // The base result lets the card's normal paint handling run after the drawing above.
        return QWidget::eventFilter(watched, event);
    }

    void cancel() {
        if (onCancel) {
            // Calling a copy keeps the callable alive for the whole call, even if it replaces
            // onCancel.
            const auto f = onCancel;
            f();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // An undimmed layer paints nothing, so the main screen stays visible around popups while
        // the layer still receives presses.
        if (dim) {
            QPainter p(this);
            p.fillRect(rect(), Theme::instance().palette().mask);
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        // The press is always accepted. When cancelOutside is false, as for alerts, a press
        // outside the card is swallowed without closing anything.
        if (cancelOutside && !card->geometry().contains(event->position().toPoint())) {
            cancel();
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            cancel();
            return;
        }
        QWidget::keyPressEvent(event);
    }

public:
    bool dim;
    bool cancelOutside;
    std::function<void()> onCancel;
    QWidget* card;
};

} // namespace

VekBase::VekBase(QWidget* main, EndpointManager* endpoints, QWidget* parent)
    : QWidget(parent)
    , m_main(main)
    , m_endpoints(endpoints) {
    setObjectName(QStringLiteral("zel-base"));
    // main is reparented to this widget and resized to fill it; a null main is allowed.
    if (m_main) {
        m_main->setParent(this);
        m_main->setGeometry(rect());
    }
}

void VekBase::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_main) {
        m_main->setGeometry(rect());
    }
    // These members only ever hold Layers created by popup() or showAlert(), which makes the cast
    // valid. A destroyed overlay shows up as null and is skipped.
    for (QWidget* w :
         {m_userInfo.data(), m_conversationSelect.data(), m_meInfo.data(), m_alert.data()}) {
        if (auto* layer = static_cast<Layer*>(w)) {
            layer->placeCard();
        }
    }
}

QWidget* VekBase::build(const char* sid, const std::any& param) const {
    if (!m_endpoints) {
        return nullptr;
    }
    // The registry is asked by sid, and only a result holding a QWidget* counts. An empty result
    // or one of another type is logged and gives null, which leaves the popup empty.
    const std::any built = m_endpoints->invoke(QString::fromLatin1(sid), param);
    if (QWidget* const* widget = std::any_cast<QWidget*>(&built)) {
        return *widget;
    }
    qCDebug(zelUi) << "no popup content for" << sid;
    return nullptr;
}

QWidget* VekBase::popup(QWidget* content, int bodyHeight, std::function<void()> onCancel) {
    // Popups are not dimmed and close on a press outside the card.
    auto* layer = new Layer(this, false, true, std::move(onCancel));
    auto* column = new QVBoxLayout(layer->card);
    column->setContentsMargins(kShadow, kShadow, kShadow, kShadow);
    if (content) {
        column->addWidget(content);
    }
    // An explicit positive height wins. Otherwise the content's hinted height is used, clamped to
    // 120..640, or 120 with no content. For example, a hint of 90 gives 120, a hint of 800 gives
    // 640, and showMeInfo passes 500.
    const int body = bodyHeight > 0
                             ? bodyHeight
                             : (content ? qBound(120, content->sizeHint().height(), 640) : 120);
    // The card is 424 pixels wide and body + 24 high. The layout margins of kShadow keep the
    // content inside the painted surface.
    layer->card->setFixedSize(kPopupWidth + 2 * kShadow, body + 2 * kShadow);
    layer->placeCard();
    layer->show();
    layer->raise();
    layer->setFocus();
    ScaleEffect::scaleIn(layer->card, Motion::current().scaleIn, 0.85);
    return layer;
}

void VekBase::closePopup(QPointer<QWidget>& popup) {
    if (popup) {
        // hide makes the overlay vanish at once, while deleteLater puts off destroying it. The
        // pointer is cleared even when it was already null.
        popup->hide();
        popup->deleteLater();
    }
    popup = nullptr;
}

void VekBase::showUserInfo(const QString& uid, std::optional<Channel> fromChannel,
                           const QString& vercode) {
    // Only one user-info popup exists at a time, so a new call replaces the old one. The uid is
    // kept until hideUserInfo clears it.
    closePopup(m_userInfo);
    m_userInfoUid = uid;
    // The content's onClose and the layer's cancel both lead to hideUserInfo.
    UserInfoViewParam param{uid, std::move(fromChannel), vercode, [this] { hideUserInfo(); }};
    m_userInfo = popup(build(userInfoViewSid, param), 0, [this] { hideUserInfo(); });
    m_userInfo->setObjectName(QStringLiteral("zel-userinfo-popup"));
}

void VekBase::hideUserInfo() {
    closePopup(m_userInfo);
    m_userInfoUid.clear();
}

void VekBase::showConversationSelect(std::function<void(const QList<Channel>&)> onFinished,
                                     const QString& title) {
    closePopup(m_conversationSelect);
    ConversationSelectViewParam param;
    param.title = title;
    // The picker is closed before onFinished receives the channels, so the handler runs with the
    // picker already gone.
    param.onFinished = [this, onFinished](const QList<Channel>& channels) {
        hideConversationSelect();
        if (onFinished) {
            onFinished(channels);
        }
    };
    param.onCancel = [this] { hideConversationSelect(); };
    m_conversationSelect =
            popup(build(conversationSelectViewSid, param), 0, [this] { hideConversationSelect(); });
    m_conversationSelect->setObjectName(QStringLiteral("zel-conversationselect-popup"));
}

void VekBase::hideConversationSelect() {
    closePopup(m_conversationSelect);
}

void VekBase::showMeInfo(std::function<void()> onClosed) {
    // An open profile is closed through closePopup rather than hideMeInfo, so its onClosed is
    // dropped without running before the new one is stored.
    closePopup(m_meInfo);
    m_meInfoClosed = std::move(onClosed);
    MeInfoViewParam param{[this] { hideMeInfo(); }};
    m_meInfo = popup(build(meInfoViewSid, param), 500, [this] { hideMeInfo(); });
    m_meInfo->setObjectName(QStringLiteral("zel-meinfo-popup"));
}

void VekBase::hideMeInfo() {
    // onClosed runs only if a profile was open, and at most once. It is moved out and explicitly
    // cleared before the call, so a repeated hideMeInfo, even one made from inside the callback,
    // finds nothing to run.
    const bool wasOpen = !m_meInfo.isNull();
    closePopup(m_meInfo);
    if (wasOpen && m_meInfoClosed) {
        const auto closed = std::move(m_meInfoClosed);
        m_meInfoClosed = nullptr;
        closed();
    }
}

void VekBase::showAlert(const QString& content, const QString& title, std::function<void()> onOk) {
    // The alert layer is dimmed and ignores presses outside it. onCancel is set afterwards because
    // it needs the layer pointer.
    auto* layer = new Layer(this, true, false, {});
    QPointer<QWidget> guard(layer);
    // The guard lets close be called more than once, from Cancel, OK or Esc; once the layer is
    // gone, close does nothing.
    auto close = [guard] {
        if (guard) {
            guard->hide();
            guard->deleteLater();
        }
    };
    layer->onCancel = close;
    auto* column = new QVBoxLayout(layer->card);
    column->setContentsMargins(kShadow + 28, kShadow + 24, kShadow + 28, kShadow + 20);
    column->setSpacing(12);
    auto* titleLabel = new QLabel(title, layer->card);
    titleLabel->setObjectName(QStringLiteral("zel-alert-title"));
    titleLabel->setFont(Theme::font(16, QFont::DemiBold));
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    auto* contentLabel = new QLabel(content, layer->card);
    contentLabel->setObjectName(QStringLiteral("zel-alert-content"));
    contentLabel->setFont(Theme::font(14));
    contentLabel->setWordWrap(true);
    contentLabel->setTextFormat(Qt::PlainText);
    column->addWidget(contentLabel);
    column->addSpacing(8);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new ZelButton(QStringLiteral("取消"), ZelButton::Kind::Secondary, layer->card);
    cancel->setObjectName(QStringLiteral("zel-alert-cancel"));
    auto* ok = new ZelButton(QStringLiteral("确定"), ZelButton::Kind::Primary, layer->card);
    ok->setObjectName(QStringLiteral("zel-alert-ok"));
    for (ZelButton* b : {cancel, ok}) {
        b->setFixedHeight(32);
        b->setFont(Theme::font(14));
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, layer, close);
    // onOk runs before the alert closes.
    connect(ok, &QPushButton::clicked, layer, [close, onOk] {
        if (onOk) {
            onOk();
        }
        close();
    });
    layer->card->setFixedWidth(416 + 2 * kShadow);
    // The height comes from the layout's size hint and then stays fixed.
    layer->card->setFixedHeight(layer->card->sizeHint().height());
    layer->placeCard();
    layer->show();
    layer->raise();
    ok->setFocus();
    ScaleEffect::scaleIn(layer->card, Motion::current().scaleIn, 0.85);
    // m_alert tracks only the latest alert. Earlier alerts stay on screen until their own buttons
    // or Esc close them.
    m_alert = layer;
}

} // namespace zel
