#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace zel {

class MainVM;

// One row of the settings popover: a 16-pixel icon and its text, with an
// optional red dot.
class SettingsItem : public QAbstractButton {
    Q_OBJECT

public:
    SettingsItem(const QString& icon, const QString& text, bool dot, QWidget* parent = nullptr);

    QString iconName() const { return m_icon; }
    bool hasDot() const { return m_dot; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    bool m_dot;
};

// The popover of the settings button: dark mode, version check, desktop
// notifications, logout. Each item closes the popover first, then acts
// (through the model).
class SettingsPopover : public QWidget {
    Q_OBJECT

public:
    static constexpr int kItemHeight = 46;

    explicit SettingsPopover(MainVM& vm, QWidget* parent = nullptr);

    // Texts of the rows as shown.
    QList<SettingsItem*> items() const { return m_items; }
    void rebuild();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MainVM& m_vm;
    QList<SettingsItem*> m_items;
};

} // namespace zel
