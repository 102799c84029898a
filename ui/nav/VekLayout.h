#pragma once

#include "sdk/ListenerList.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace zel {

class VekViewQueue;

enum class ScreenSize { normal = 0, small = 1 };

// The main screen's layout: the tab column (100 px), the left pane (450 px)
// and the right pane (the rest). A window at most 640 px wide is small: the
// right pane then covers the whole window and slides in while it holds a view
// and out when it holds none.
class VekLayout : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTabWidth = 100;
    static constexpr int kLeftWidth = 450;
    static constexpr int kSmallMaxWidth = 640;

    using TabRenderer = std::function<QWidget*(ScreenSize)>;
    using QueueReady = std::function<void(VekViewQueue&)>;

    // Takes ownership of the contents and of every tab widget rendered.
    VekLayout(TabRenderer tabs, QWidget* left, QWidget* right, QueueReady onLeftQueue,
              QueueReady onRightQueue, QWidget* parent = nullptr);
    ~VekLayout() override;

    static ScreenSize screenSizeFor(int width) {
        return width <= kSmallMaxWidth ? ScreenSize::small : ScreenSize::normal;
    }
    ScreenSize screenSize() const { return m_screenSize; }
    // The right queue holds a view.
    bool isOpen() const;

    VekViewQueue& leftQueue() const { return *m_left; }
    VekViewQueue& rightQueue() const { return *m_right; }
    QWidget* tabs() const { return m_tabs; }
    QWidget* rightPane() const;
    // The right pane is moving.
    bool sliding() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout(bool animate);
    void renderTabs();
    QRect rightRest() const;

    TabRenderer m_renderTabs;
    QPointer<QWidget> m_tabs;
    VekViewQueue* m_left;
    VekViewQueue* m_right;
    ScreenSize m_screenSize = ScreenSize::normal;
    bool m_wasOpen = false;
    QPointer<QVariantAnimation> m_slide;
    ListenerToken m_rightListener = 0;
};

} // namespace zel
