#pragma once

#include "app/core/MenusManager.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace zel {

class AvatarView;
class Badge;
class MainVM;

// One tab of the column: a 32-pixel box with a 24-pixel icon and its badge.
class MainTabItem : public QAbstractButton {
    Q_OBJECT

public:
    // parent also holds the badge.
    MainTabItem(const Menus& menus, bool selected, QWidget* parent);
    ~MainTabItem() override;
    void placeBadge();

    const Menus& menus() const { return m_menus; }
    bool selected() const { return m_selected; }
    // The icon key drawn (the selected one while selected).
    QString iconKey() const { return m_selected ? m_menus.selectedIcon : m_menus.icon; }
    Badge* badge() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Menus m_menus;
    bool m_selected;
    QPointer<Badge> m_badge;
};

// The settings button: three bars that turn into a cross while the popover
// is open, with a red dot when a new version exists.
class SettingsButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress)

public:
    explicit SettingsButton(QWidget* parent = nullptr);

    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    void setDot(bool dot);
    bool hasDot() const { return m_dot; }
    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_open = false;
    bool m_dot = false;
    qreal m_progress = 0; // 0 bars, 1 cross
};

// The main screen's tab column: own avatar, one item per tab, the settings
// button. redraw() builds every tab again, badges included.
class MainTabBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 100;

    MainTabBar(MainVM& vm, QString avatarURL, QWidget* parent = nullptr);

    void redraw();

    AvatarView* avatar() const { return m_avatar; }
    QList<MainTabItem*> items() const { return m_items; }
    SettingsButton* settingsButton() const { return m_settings; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    MainVM& m_vm;
    AvatarView* m_avatar;
    QList<MainTabItem*> m_items;
    SettingsButton* m_settings;
};

} // namespace zel
