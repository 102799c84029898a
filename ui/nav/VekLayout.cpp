/*
 * Lays out a tab strip and two VekViewQueue panes, choosing a normal or a small arrangement by
 * width. The renderer rebuilds the tab widget only when the size class changes. A route listener
 * on the right queue calls relayout(true), so in small mode a push or pop there slides the right
 * pane over the left pane. Resizes call relayout without animation. m_wasOpen remembers the open
 * state last laid out, so a slide starts only when that state really changes.
 */
#include "ui/nav/VekLayout.h"

#include "ui/nav/VekViewQueue.h"
#include "ui/theme/Motion.h"

#include <QResizeEvent>
#include <QVariantAnimation>

namespace zel {

VekLayout::VekLayout(TabRenderer tabs, QWidget* left, QWidget* right, QueueReady onLeftQueue,
                     QueueReady onRightQueue, QWidget* parent)
    : QWidget(parent)
    , m_renderTabs(std::move(tabs))
    , m_left(new VekViewQueue(left, this))
    , m_right(new VekViewQueue(right, this)) {
    setObjectName(QStringLiteral("zel-layout"));
    m_left->setObjectName(QStringLiteral("zel-layout-left"));
    m_right->setObjectName(QStringLiteral("zel-layout-right"));
    // Sized by its parent later; a window starts wide.
    renderTabs();
    // The listener is registered before the queue callbacks run, so changes they make to the right
    // queue also trigger a relayout. The destructor removes it.
    m_rightListener = m_right->addRouteListener([this] { relayout(true); });
    if (onLeftQueue) {
        onLeftQueue(*m_left);
    }
    if (onRightQueue) {
        onRightQueue(*m_right);
    }
    relayout(false);
}

VekLayout::~VekLayout() {
    if (m_slide) {
        m_slide->stop();
    }
    m_right->removeRouteListener(m_rightListener);
}

bool VekLayout::isOpen() const {
    return m_right->viewCount() > 0;
}

QWidget* VekLayout::rightPane() const {
    return m_right;
}

bool VekLayout::sliding() const {
    return m_slide && m_slide->state() == QAbstractAnimation::Running;
}

void VekLayout::renderTabs() {
    if (m_tabs) {
        m_tabs->hide();
        m_tabs->deleteLater();
    }
    // The old tab widget is removed with deleteLater. The renderer receives the current size class
    // and may return null, in which case no tabs are shown.
    m_tabs = m_renderTabs ? m_renderTabs(m_screenSize) : nullptr;
    if (m_tabs) {
        m_tabs->setParent(this);
        m_tabs->show();
    }
}

QRect VekLayout::rightRest() const {
    // The rect starts at x = kTabWidth + kLeftWidth and takes the rest of the width, never less
    // than 0.
    return QRect(kTabWidth + kLeftWidth, 0, qMax(0, width() - kTabWidth - kLeftWidth), height());
}

void VekLayout::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const ScreenSize size = screenSizeFor(width());
    if (size != m_screenSize) {
        m_screenSize = size;
        renderTabs();
    }
    relayout(false);
}

void VekLayout::relayout(bool animate) {
    const int w = width();
    const int h = height();
    if (m_tabs) {
        m_tabs->setGeometry(0, 0, kTabWidth, h);
    }
    const bool open = isOpen();
    // In normal mode the panes sit side by side and the right pane always shows, even when empty.
    // Any running slide is stopped first.
    if (m_screenSize == ScreenSize::normal) {
        if (m_slide) {
            m_slide->stop();
        }
        m_left->setGeometry(kTabWidth, 0, qMin(kLeftWidth, qMax(0, w - kTabWidth)), h);
        m_right->setGeometry(rightRest());
        m_right->show();
        m_wasOpen = open;
        return;
    }
    // Small: the left pane takes what the tabs leave, the right pane covers
    // the window while open and waits off the right edge otherwise.
    m_left->setGeometry(kTabWidth, 0, qMax(0, w - kTabWidth), h);
    m_right->raise();
    const int target = open ? 0 : w;
    const int ms = Motion::current().paneSlide;
    // The pane jumps without animating when animation was not asked for, when motion is off, or
    // when the open state is unchanged. If a slide is already running and the state is unchanged,
    // the slide is left to finish instead of snapping.
    if (!animate || ms <= 0 || open == m_wasOpen) {
        if (animate && open == m_wasOpen && sliding()) {
            return; // already on its way
        }
        if (m_slide) {
            m_slide->stop();
        }
        m_right->setGeometry(target, 0, w, h);
        m_right->setVisible(open);
        m_wasOpen = open;
        return;
    }
    m_wasOpen = open;
    if (m_slide) {
        m_slide->stop();
    }
    // The slide starts from the pane's current x, so a reversal mid-slide continues from where the
    // pane is. The width follows the window.
    m_right->setGeometry(m_right->x(), 0, w, h);
    m_right->show();
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(m_right->x());
    anim->setEndValue(target);
    anim->setDuration(ms);
    anim->setEasingCurve(Motion::paneCurve());
    connect(anim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& x) { m_right->move(x.toInt(), 0); });
    // When the slide ends, the pane is hidden only if it is still closed and the layout is still
    // small.
    connect(anim, &QVariantAnimation::finished, this, [this] {
        if (!isOpen() && m_screenSize == ScreenSize::small) {
            m_right->hide();
        }
    });
    m_slide = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace zel
