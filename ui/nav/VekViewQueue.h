#pragma once

#include "sdk/ListenerList.h"
#include "sdk/Result.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace zel {

// A stack of views over a root view. Every pushed view fills the queue and
// hides those below; all stay alive until removed. A push slides the new view
// in from the right edge, a pop slides the top view out and removes it when
// the movement ends (viewCount drops at once). replaceToRoot and popToRoot
// change the stack without movement.
class VekViewQueue : public QWidget {
    Q_OBJECT

public:
    enum class Status { Normal = 0, Push = 1, Pop = 2 };

    // Takes ownership of root (may be null).
    explicit VekViewQueue(QWidget* root, QWidget* parent = nullptr);
    ~VekViewQueue() override;

    void push(QWidget* view);
    void pop();
    void replaceToRoot(QWidget* view);
    void popToRoot();
    // Not supported.
    Result<void> pushToFirst(QWidget* view);

    int viewCount() const { return static_cast<int>(m_views.size()); }
    Status status() const { return m_status; }
    QWidget* root() const { return m_root; }
    // The pushed views that count as shown, bottom to top.
    QList<QWidget*> views() const;
    QWidget* topView() const;
    // Views sliding out after a pop, not yet removed.
    int leavingCount() const { return static_cast<int>(m_leaving.size()); }

    using RouteListener = std::function<void()>;
    // Told after every change: push, pop, the removal at the end of a pop,
    // replace and pop-to-root.
    ListenerToken addRouteListener(RouteListener listener);
    void removeRouteListener(ListenerToken token);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Leaving {
        QPointer<QWidget> view;
        QPointer<QVariantAnimation> animation;
    };
    void finishPush();
    void completeRemovals();
    void removeLeaving(QWidget* view);
    void stopPushAnimation();
    void place(QWidget* view) const;
    static void discard(QWidget* view);
    void notify();

    QWidget* m_root;
    QList<QPointer<QWidget>> m_views;
    QList<Leaving> m_leaving;
    QPointer<QVariantAnimation> m_pushAnimation;
    Status m_status = Status::Normal;
    ListenerList<> m_listeners;
};

} // namespace zel
