/*
 * Shows two stacks of overlays on a host widget. Toasts are centred near the top: they fade in,
 * wait for the motion's toastLife and fade out. Notice cards with buttons stack at the top right
 * and stay until a button or closeNotice removes them. Both are children of the host held in
 * QPointer lists, and layout stacks them again after every addition, removal and host resize,
 * which the event filter reports. Each card reserves kShadow px around it for its painted shadow,
 * and layout leaves that margin out when stacking.
 */
#include "ui/widgets/ToastHost.h"

#include "ui/theme/Motion.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ZelButton.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace zel {

namespace {

// The distance from the host's top to the visible top of the first card.
constexpr int kTop = 24;
constexpr int kGap = 10;
constexpr int kShadow = 8; // room around a card for its shadow

QColor kindColor(ToastKind kind) {
    const ThemePalette& p = Theme::instance().palette();
    switch (kind) {
    case ToastKind::Error:
        return p.danger;
    case ToastKind::Success:
        return p.success;
    case ToastKind::Warning:
        return p.warning;
    case ToastKind::Info:
        return p.info;
    }
    // Reached only for a value outside the four kinds.
    return p.info;
}

// The round mark in front of a toast or notice title.
void paintMark(QPainter& p, const QRectF& r, ToastKind kind) {
    p.setPen(Qt::NoPen);
    p.setBrush(kindColor(kind));
    p.drawEllipse(r);
    QPen pen(Qt::white, r.width() / 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    // u sets the size of the glyph: for a 16 px mark u ≈ 3.6 and the pen is about 1.8 px wide.
    const qreal u = r.width() / 4.5;
    switch (kind) {
    case ToastKind::Error:
        p.drawLine(c + QPointF(-u, -u), c + QPointF(u, u));
        p.drawLine(c + QPointF(-u, u), c + QPointF(u, -u));
        break;
    case ToastKind::Success: {
        QPainterPath tick;
        tick.moveTo(c + QPointF(-u * 1.1, 0));
        tick.lineTo(c + QPointF(-u * 0.25, u * 0.85));
        tick.lineTo(c + QPointF(u * 1.15, -u * 0.8));
        p.drawPath(tick);
        break;
    }
    case ToastKind::Warning:
        p.drawLine(c + QPointF(0, -u * 1.2), c + QPointF(0, u * 0.3));
        p.drawPoint(c + QPointF(0, u * 1.1));
        break;
    case ToastKind::Info:
        p.drawPoint(c + QPointF(0, -u * 1.1));
        p.drawLine(c + QPointF(0, -u * 0.2), c + QPointF(0, u * 1.2));
        break;
    }
}

void paintCard(QPainter& p, const QRectF& card, qreal radius) {
    const ThemePalette& pal = Theme::instance().palette();
    p.setPen(Qt::NoPen);
    // Eight rings run from the outermost inwards, shifted 2 px down, with the alpha rising as they
    // shrink: i=8 gets 0, and i=1 gets 0.18*7/8 ≈ 0.16 of the shadow alpha.
    for (int i = kShadow; i > 0; --i) {
        QColor s = pal.shadow;
        s.setAlphaF(s.alphaF() * 0.18f * (1.0f - float(i) / kShadow));
        p.setBrush(s);
        p.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
    }
    p.setBrush(pal.popover);
    p.drawRoundedRect(card, radius, radius);
}

class ToastItem : public QWidget {
public:
    ToastItem(ToastKind kind, const QString& text, QWidget* parent)
        : QWidget(parent)
        , kind(kind)
        , text(text) {
        // The toast ignores the mouse, so clicks pass through to the host beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("zel-toast"));
        setProperty("toastKind", ToastHost::kindName(kind));
        setProperty("toastText", text);
        const QFontMetrics fm(Theme::font(14));
        const int textWidth = qMin(fm.horizontalAdvance(text), 420);
        // The text counts for at most 420 px; the margins and the mark add 60 px, and the shadow
        // adds 16 px on each axis. A 200 px text gives a 276x56 widget.
        resize(textWidth + 16 + 12 + 16 + 16 + 2 * kShadow, 40 + 2 * kShadow);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
        paintCard(p, card, 8);
        paintMark(p, QRectF(card.left() + 16, card.center().y() - 8, 16, 16), kind);
        p.setPen(Theme::instance().palette().popoverText);
        p.setFont(Theme::font(14));
        const QRectF textRect = card.adjusted(16 + 16 + 10, 0, -16, 0);
        // Text wider than the remaining room, including text past the 420 px cap, ends in an
        // ellipsis.
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(text, Qt::ElideRight, int(textRect.width())));
    }

    ToastKind kind;
    QString text;
};

class NoticeCard : public QWidget {
public:
    NoticeCard(ToastKind kind, const QString& title, const QString& body, QWidget* parent)
        : QWidget(parent)
        , kind(kind) {
        setObjectName(QStringLiteral("zel-notice"));
        setAttribute(Qt::WA_TranslucentBackground);
        // The card is 384 px wide plus the shadow room. The labels' 28 px left margin leaves space
        // for the 18 px mark painted 24 px inside the card.
        setFixedWidth(384 + 2 * kShadow);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(kShadow + 24, kShadow + 16, kShadow + 24, kShadow + 18);
        outer->setSpacing(8);
        auto* titleLabel = new QLabel(title, this);
        titleLabel->setObjectName(QStringLiteral("noticeTitle"));
        titleLabel->setFont(Theme::font(16, QFont::Medium));
        titleLabel->setContentsMargins(28, 0, 0, 0);
        titleLabel->setWordWrap(true);
        outer->addWidget(titleLabel);
        auto* bodyLabel = new QLabel(body, this);
        bodyLabel->setObjectName(QStringLiteral("noticeBody"));
        bodyLabel->setFont(Theme::font(14));
        bodyLabel->setContentsMargins(28, 0, 0, 0);
        bodyLabel->setWordWrap(true);
        // The body is always shown as plain text and is hidden when it is empty.
        bodyLabel->setTextFormat(Qt::PlainText);
        bodyLabel->setVisible(!body.isEmpty());
        outer->addWidget(bodyLabel);
        buttons = new QHBoxLayout();
        buttons->setSpacing(20);
        // The stretch comes first, so the buttons added later line up on the right.
        buttons->addStretch(1);
        outer->addSpacing(4);
        outer->addLayout(buttons);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
        paintCard(p, card, 8);
        paintMark(p, QRectF(card.left() + 24, card.top() + 19, 18, 18), kind);
    }

    ToastKind kind;
    QHBoxLayout* buttons = nullptr;
};

} // namespace

QString ToastHost::kindName(ToastKind kind) {
    switch (kind) {
    case ToastKind::Error:
        return QStringLiteral("error");
    case ToastKind::Success:
        return QStringLiteral("success");
    case ToastKind::Warning:
        return QStringLiteral("warning");
    case ToastKind::Info:
        return QStringLiteral("info");
    }
    return {};
}

ToastHost::ToastHost(QWidget* host)
    : QObject(host)
    , m_host(host) {
    // The object is a child of the host, so it is deleted along with it; the filter catches the
    // host's resizes.
    host->installEventFilter(this);
}

ToastHost::~ToastHost() {
    if (m_host) {
        m_host->removeEventFilter(this);
    }
}

void ToastHost::show(ToastKind kind, const QString& text) {
    if (!m_host) {
        return;
    }
    auto* item = new ToastItem(kind, text, m_host);
    m_toasts.append(item);
    layout();
    item->show();
    item->raise();
    const Motion& motion = Motion::current();
    if (motion.toastFade > 0) {
        // The opacity effect stays after the fade-in, because dismiss looks for it to fade out;
        // without it, when toastFade is 0, dismiss removes the toast at once.
        auto* fade = new QGraphicsOpacityEffect(item);
        item->setGraphicsEffect(fade);
        // The animation is parented to the toast, so it is deleted with it.
        auto* anim = new QPropertyAnimation(fade, "opacity", item);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        anim->setDuration(motion.toastFade);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
    QPointer<QWidget> guard(item);
    // The guard skips a toast that clear has already deleted.
    QTimer::singleShot(motion.toastLife, this, [this, guard] {
        if (guard) {
            dismiss(guard);
        }
    });
}

void ToastHost::dismiss(QWidget* toast) {
    const int fadeMs = Motion::current().toastFade;
    auto remove = [this, toast] {
        // The toast keeps its place in the stack until this runs; layout then closes the gap it
        // leaves.
        m_toasts.removeAll(toast);
        toast->deleteLater();
        layout();
    };
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect());
    if (fadeMs <= 0 || !fade) {
        remove();
        return;
    }
    auto* anim = new QPropertyAnimation(fade, "opacity", toast);
    // Starts from the current opacity, so a toast that is still fading in fades out from wherever
    // it has reached.
    anim->setStartValue(fade->opacity());
    anim->setEndValue(0.0);
    anim->setDuration(fadeMs);
    // If clear deletes the toast first, the animation goes with it and remove never runs.
    connect(anim, &QPropertyAnimation::finished, this, remove);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget* ToastHost::notice(ToastKind kind, const QString& title, const QString& body,
                           const QList<NoticeButton>& buttons) {
    if (!m_host) {
        return nullptr;
    }
    auto* card = new NoticeCard(kind, title, body, m_host);
    for (const NoticeButton& b : buttons) {
        auto* button = new ZelButton(
                b.text, b.primary ? ZelButton::Kind::Primary : ZelButton::Kind::Secondary, card);
        button->setFixedHeight(32);
        button->setFont(Theme::font(14));
        QPointer<QWidget> guard(card);
        // Each button closes its card first, if the card still exists, then runs its own callback.
        const auto onClick = b.onClick;
        connect(button, &QPushButton::clicked, this, [this, guard, onClick] {
            if (guard) {
                closeNotice(guard);
            }
            if (onClick) {
                onClick();
            }
        });
        card->buttons->addWidget(button);
    }
    // Sized to its labels before layout stacks the cards by their heights.
    card->adjustSize();
    m_notices.append(card);
    layout();
    card->show();
    card->raise();
    return card;
}

void ToastHost::closeNotice(QWidget* notice) {
    // A notice that is unknown or already closed is ignored, so closing one twice does nothing.
    if (!m_notices.removeAll(notice)) {
        return;
    }
    // Hidden at once; the deletion waits for the event loop.
    notice->hide();
    notice->deleteLater();
    layout();
}

QList<ToastHost::Shown> ToastHost::toasts() const {
    QList<Shown> shown;
    for (const auto& t : m_toasts) {
        // The cast holds because show only adds ToastItems; entries already deleted are skipped.
        if (auto* item = static_cast<ToastItem*>(t.data())) {
            shown.append({item->kind, item->text});
        }
    }
    return shown;
}

QList<QWidget*> ToastHost::notices() const {
    QList<QWidget*> list;
    for (const auto& n : m_notices) {
        if (n) {
            list.append(n);
        }
    }
    return list;
}

void ToastHost::clear() {
    for (const auto& t : m_toasts) {
        // Deleted at once; pending timers then find their guards null.
        delete t.data();
    }
    m_toasts.clear();
    for (const auto& n : m_notices) {
        delete n.data();
    }
    m_notices.clear();
}

void ToastHost::layout() {
    if (!m_host) {
        return;
    }
    // Starts kShadow px higher so the visible edge of the first card sits at kTop; each step adds
    // the visible height plus kGap. A 56 px toast is 40 px visible, so the next one comes 50 px
    // lower.
    int y = kTop - kShadow;
    for (const auto& t : m_toasts) {
        if (!t) {
            continue;
        }
        t->move((m_host->width() - t->width()) / 2, y);
        t->raise();
        y += t->height() - 2 * kShadow + kGap;
    }
    y = kTop - kShadow;
    for (const auto& n : m_notices) {
        if (!n) {
            continue;
        }
        // Places the visible right edge of each card 24 px from the host's right edge.
        n->move(m_host->width() - n->width() - 24 + kShadow, y);
        n->raise();
        y += n->height() - 2 * kShadow + kGap;
    }
}

bool ToastHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize) {
        layout();
    }
    // The filter never consumes an event.
    return QObject::eventFilter(watched, event);
}

} // namespace zel
