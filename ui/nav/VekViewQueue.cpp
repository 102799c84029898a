/*
 * Keeps a stack of pushed views above a root and slides them with QVariantAnimation, which
 * animates only the x position. m_views holds the live stack and m_leaving holds popped views
 * still sliding out, each with its animation. m_status is Push while the push animation runs and
 * Pop while any leaving view remains. Before changing the stack, every mutator except pop first
 * ends pending removals and the running push, so at most one push animation exists. Each change
 * then calls notify.
 */
#include "ui/nav/VekViewQueue.h"

#include "ui/theme/Motion.h"

#include <QResizeEvent>
#include <QVariantAnimation>

namespace zel {

VekViewQueue::VekViewQueue(QWidget* root, QWidget* parent)
    : QWidget(parent)
    , m_root(root) {
    // The root fills the current rect, which may still be empty. resizeEvent keeps it sized
    // afterwards.
    if (m_root) {
        m_root->setParent(this);
        m_root->setGeometry(rect());
        m_root->show();
    }
}

VekViewQueue::~VekViewQueue() {
    // Animations first: they hold pointers to the views.
    stopPushAnimation();
    // Only stops the animations. Their lambdas would otherwise run against a queue being torn
    // down.
    for (const Leaving& l : m_leaving) {
        if (l.animation) {
            l.animation->stop();
        }
    }
}

QList<QWidget*> VekViewQueue::views() const {
    QList<QWidget*> list;
    for (const auto& v : m_views) {
        // Views deleted from outside leave null pointers behind, so this list can be shorter than
        // viewCount.
        if (v) {
            list.append(v);
        }
    }
    return list;
}

QWidget* VekViewQueue::topView() const {
    // Can be null when the top view was deleted elsewhere.
    return m_views.isEmpty() ? nullptr : m_views.last().data();
}

ListenerToken VekViewQueue::addRouteListener(RouteListener listener) {
    return m_listeners.add(std::move(listener));
}

void VekViewQueue::removeRouteListener(ListenerToken token) {
    m_listeners.remove(token);
}

void VekViewQueue::notify() {
    m_listeners.notify();
}

void VekViewQueue::place(QWidget* view) const {
    view->setGeometry(rect());
}

void VekViewQueue::stopPushAnimation() {
    if (m_pushAnimation) {
        m_pushAnimation->stop();
        // deleteLater, because this can run inside the animation's own finished signal.
        m_pushAnimation->deleteLater();
        m_pushAnimation = nullptr;
    }
}

void VekViewQueue::discard(QWidget* view) {
    // Hidden now, deleted on the next turn of the event loop: the view may be
    // the one whose button asked for its removal.
    if (view) {
        view->hide();
        view->deleteLater();
    }
}

// Snaps every view to x = 0 at full size. Only a Push status is reset; Pop stays while leaving
// views remain.
void VekViewQueue::finishPush() {
    stopPushAnimation();
    for (const auto& v : m_views) {
        if (v) {
            place(v);
        }
    }
    if (m_status == Status::Push) {
        m_status = Status::Normal;
    }
}

void VekViewQueue::completeRemovals() {
    // Each call to removeLeaving takes one entry, including an entry whose view is already null,
    // so the loop ends. It notifies once per entry.
    while (!m_leaving.isEmpty()) {
        removeLeaving(m_leaving.first().view);
    }
}

void VekViewQueue::removeLeaving(QWidget* view) {
    for (qsizetype i = 0; i < m_leaving.size(); ++i) {
        if (m_leaving[i].view != view) {
            continue;
        }
        Leaving leaving = m_leaving.takeAt(i);
        // An unknown view matches nothing, so a late call does nothing.
        if (leaving.animation) {
            leaving.animation->stop();
            leaving.animation->deleteLater();
        }
        discard(leaving.view);
        // Pop ends only when the last leaving view has gone.
        if (m_leaving.isEmpty() && m_status == Status::Pop) {
            m_status = Status::Normal;
        }
        notify();
        return;
    }
}

void VekViewQueue::push(QWidget* view) {
    if (!view) {
        return;
    }
    // A view still sliding out goes first, so that it never stays behind.
    completeRemovals();
    finishPush();
    view->setParent(this);
    view->setGeometry(rect());
    m_views.append(view);
    m_status = Status::Push;
    view->show();
    view->raise();
    // The view starts at x = width and eases to 0. For a 450 px queue it begins at x = 450. With
    // no duration, or before the queue has a width, the view appears in place and the status is
    // Normal at once.
    const int ms = Motion::current().viewPush;
    if (ms > 0 && width() > 0) {
        auto* anim = new QVariantAnimation(this);
        anim->setStartValue(width());
        anim->setEndValue(0);
        anim->setDuration(ms);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        // Guards against the view being deleted while it is still sliding.
        QPointer<QWidget> guard(view);
        connect(anim, &QVariantAnimation::valueChanged, this, [guard](const QVariant& x) {
            if (guard) {
                guard->move(x.toInt(), 0);
            }
        });
        connect(anim, &QVariantAnimation::finished, this, [this] { finishPush(); });
        m_pushAnimation = anim;
        // Moved off-screen before start, so the first painted frame is not at x = 0.
        view->move(width(), 0);
        anim->start();
    } else {
        m_status = Status::Normal;
    }
    notify();
}

void VekViewQueue::pop() {
    if (m_views.isEmpty()) {
        return;
    }
    finishPush();
    // viewCount drops here, before any movement. The earlier finishPush leaves this view at rest
    // at x = 0.
    QPointer<QWidget> view = m_views.takeLast();
    m_status = Status::Pop;
    // The top was already deleted: nothing slides. The status remains Pop only while older views
    // are still leaving.
    if (!view) {
        m_status = m_leaving.isEmpty() ? Status::Normal : Status::Pop;
        notify();
        return;
    }
    const int ms = Motion::current().viewPop;
    if (ms <= 0 || width() <= 0) {
        // Without animation the view still passes through m_leaving, so listeners hear the pop and
        // then the removal, as in the animated case.
        m_leaving.append({view, nullptr});
        notify();
        removeLeaving(view);
        return;
    }
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(view->x());
    anim->setEndValue(width());
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this, [view](const QVariant& x) {
        if (view) {
            view->move(x.toInt(), 0);
        }
    });
    // The finished handler finds the entry by this address.
    QWidget* raw = view.data();
    connect(anim, &QVariantAnimation::finished, this, [this, raw] { removeLeaving(raw); });
    m_leaving.append({view, anim});
    anim->start();
    notify();
}

// Discards every view, including any still arriving or leaving, and installs view alone without
// movement. A null view just empties the stack; m_root is kept.
void VekViewQueue::replaceToRoot(QWidget* view) {
    completeRemovals();
    finishPush();
    const auto old = m_views;
    m_views.clear();
    for (const auto& v : old) {
        discard(v);
    }
    if (view) {
        view->setParent(this);
        place(view);
        m_views.append(view);
        view->show();
        view->raise();
    }
    m_status = Status::Normal;
    notify();
}

// Leaves only m_root visible, with no movement.
void VekViewQueue::popToRoot() {
    completeRemovals();
    finishPush();
    const auto old = m_views;
    m_views.clear();
    for (const auto& v : old) {
        discard(v);
    }
    m_status = Status::Normal;
    notify();
}

Result<void> VekViewQueue::pushToFirst(QWidget* view) {
    Q_UNUSED(view);
    return Result<void>::failure(QStringLiteral("Method not implemented."));
}

void VekViewQueue::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Views at rest are given the full rect, including x = 0.
    if (m_root) {
        m_root->setGeometry(rect());
    }
    // Views at rest follow the size; moving ones keep their animation.
    for (const auto& v : m_views) {
        // The arriving top view keeps the x its animation set; finishPush sizes it at the end.
        if (v && !(m_pushAnimation && v == m_views.last())) {
            place(v);
        }
    }
    for (const Leaving& l : m_leaving) {
        if (l.view) {
            // Leaving views are resized but not moved, so their slide continues.
            l.view->resize(size());
        }
    }
}

} // namespace zel
