#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace zel {

// One entry of a context menu.
struct ContextMenusData {
    QString title;
    std::function<void()> onClick;
};

// The right-click menu of the conversation list and the message area. It
// opens beside the pointer (to the left or upwards when the window's edge is
// near), scales in from half size, and closes on a click anywhere (a
// transparent mask covers the window), on scrolling, or when an entry is
// chosen (the menu closes first, then the entry runs).
class ContextMenus : public QWidget {
    Q_OBJECT

public:
    static constexpr int kItemHeight = 40;
    static constexpr int kPadding = 10;
    static constexpr int kRadius = 12;
    static constexpr int kShadow = 12; // room for the shadow around the menu
    static constexpr int kMinWidth = 120;

    // owner: the widget the menu belongs to (it goes with it); onContext is
    // called once with the new menu.
    explicit ContextMenus(QWidget* owner, std::function<void(ContextMenus*)> onContext = {});
    ~ContextMenus() override;

    void setMenus(QList<ContextMenusData> menus);
    const QList<ContextMenusData>& menus() const { return m_menus; }

    // Opens at the pointer, given in from's coordinates.
    void showAt(QWidget* from, const QPoint& pointer);
    void hideMenu();
    bool isShow() const;

    // Where a menu of size menu opens for a pointer in a window of size
    // window: to the left of the pointer when the room on the right is not
    // more than its width (else 5 px right of it), above when the room below
    // is not more than its height (growing from its lower left corner).
    struct Placement {
        QRect rect;
        bool upward = false;
    };
    static Placement place(QSize window, QPoint pointer, QSize menu);

    // The menu's own size (without the shadow room).
    QSize menuSize() const;
    // The menu in the window's coordinates while shown.
    QRect menuRect() const;
    QRect itemRect(int index) const; // in this widget's coordinates
    // Chooses an entry as a click would.
    void trigger(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int itemAt(const QPoint& pos) const;

    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_mask;
    QList<ContextMenusData> m_menus;
    int m_hover = -1;
    bool m_upward = false;
};

} // namespace zel
