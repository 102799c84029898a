/*
 * Runs a page with its own navigation stack: a fixed header above a VekViewQueue whose root widget
 * comes from the render callback. push, pop and popToRoot keep m_routeConfigs and m_pushViewCount
 * in step with the queue, one config per pushed view, and then call updateHeader. updateHeader
 * reads the last config to choose the leading icon, the title and whether the finish button shows.
 * The leading button pops while views are pushed and otherwise runs onClose; the finish button
 * runs the top config's onFinish.
 */
#include "ui/nav/RoutePage.h"

#include "ui/nav/VekViewQueue.h"
#include "ui/theme/Motion.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/ZelButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace zel {

RoutePage::RoutePage(QString title, std::function<void()> onClose, const Render& render,
                     QWidget* parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("zel-routepage"));
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("zel-routepage-header"));
    m_header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(8);
    m_leading = new IconButton(QStringLiteral("close"), 44, 20, m_header);
    m_leading->setObjectName(QStringLiteral("zel-routepage-leading"));
    row->addWidget(m_leading);
    m_titleLabel = new QLabel(m_title, m_header);
    m_titleLabel->setObjectName(QStringLiteral("zel-routepage-title"));
    m_titleLabel->setFont(Theme::font(17, QFont::Medium));
    row->addWidget(m_titleLabel, 1);
    m_finish = new ZelButton(QStringLiteral("完成"), ZelButton::Kind::Primary, m_header);
    m_finish->setObjectName(QStringLiteral("zel-routepage-finish"));
    m_finish->setFixedHeight(32);
    m_finish->setFont(Theme::font(14));
    // The button stays hidden until a pushed config sets showFinishButton; from then on
    // updateHeader decides its visibility.
    m_finish->hide();
    row->addWidget(m_finish);

    // At the root, with no onClose given, a click does nothing.
    connect(m_leading, &QAbstractButton::clicked, this, [this] {
        if (m_pushViewCount > 0) {
            pop();
        } else if (m_onClose) {
            m_onClose();
        }
    });
    connect(m_finish, &QPushButton::clicked, this, [this] {
        if (!m_routeConfigs.isEmpty() && m_routeConfigs.last().onFinish) {
            // A copy: the action may pop this very config.
            const auto onFinish = m_routeConfigs.last().onFinish;
            onFinish();
        }
    });

    // render runs before m_queue is assigned, so it must not reach queue(). A null render gives a
    // queue with a null root.
    QWidget* root = render ? render(*this) : nullptr;
    m_queue = new VekViewQueue(root, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_queue, 1);
    updateHeader(false);
}

void RoutePage::push(QWidget* view, RouteContextConfig config) {
    // onFinishContext runs before its own config is stored and before the view is pushed, so at
    // that moment routeConfigs() and pushViewCount() still describe the previous top.
    if (config.onFinishContext) {
        config.onFinishContext(*this);
    }
    m_routeConfigs.append(std::move(config));
    ++m_pushViewCount;
    m_queue->push(view);
    // Only push slides the title in; pop and popToRoot update the header without animation.
    updateHeader(true);
}

void RoutePage::pop() {
    // Popping at the root does nothing, so removeLast never runs on an empty list.
    if (m_pushViewCount == 0) {
        return;
    }
    m_routeConfigs.removeLast();
    --m_pushViewCount;
    m_queue->pop();
    updateHeader(false);
}

void RoutePage::popToRoot() {
    // popToRoot does not reset the finish button's loading or disabled state.
    m_routeConfigs.clear();
    m_pushViewCount = 0;
    m_queue->popToRoot();
    updateHeader(false);
}

void RoutePage::loading(bool on) {
    // Neither state is stored per config. A state set while one view is on top therefore stays
    // after others are pushed or popped.
    m_finishButtonLoading = on;
    m_finish->setLoading(on);
}

void RoutePage::disable(bool on) {
    m_finishButtonDisable = on;
    m_finish->setEnabled(!on);
}

QString RoutePage::headerTitle() const {
    return m_titleLabel->text();
}

bool RoutePage::finishButtonVisible() const {
    return !m_finish->isHidden();
}

void RoutePage::updateHeader(bool slide) {
    // Both conditions must hold before the header reads the last config. push, pop and popToRoot
    // keep the counter equal to the list's size.
    const bool pushed = m_pushViewCount > 0 && !m_routeConfigs.isEmpty();
    m_leading->setIconName(pushed ? QStringLiteral("back") : QStringLiteral("close"));
    m_titleLabel->setText(pushed ? m_routeConfigs.last().title : m_title);
    // For example, with two views pushed and the second lacking showFinishButton, the header shows
    // a back arrow, the second view's title and no finish button. After one pop it shows the first
    // view's title and that view's own finish setting.
    m_finish->setVisible(pushed && m_routeConfigs.last().showFinishButton);
    const int ms = Motion::current().titleSlide;
    // The slide is skipped when the duration is 0 or the label is not visible, as during
    // construction. Otherwise the title starts 40 pixels right of its current position and eases
    // back over titleSlide milliseconds, and the animation deletes itself when it stops.
    if (slide && ms > 0 && m_titleLabel->isVisible()) {
        auto* anim = new QPropertyAnimation(m_titleLabel, "pos", m_titleLabel);
        const QPoint rest = m_titleLabel->pos();
        anim->setStartValue(rest + QPoint(40, 0));
        anim->setEndValue(rest);
        anim->setDuration(ms);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void RoutePage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemePalette& pal = Theme::instance().palette();
    p.fillRect(rect(), pal.background);
    p.setPen(pal.divider);
    // The divider is a one-pixel line on the last row of the header area, at y = 55 for the
    // 56-pixel header.
    p.drawLine(0, kHeaderHeight - 1, width(), kHeaderHeight - 1);
}

} // namespace zel
