#pragma once

#include "app/core/Provider.h"
#include "app/vm/MainVM.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

namespace zel {

class MainTabBar;
class SettingsPopover;
class VekBase;
class VekLayout;
class VersionDialog;
class ZelApp;

// The logged-in main screen: the tab column, the pages of the visited tabs
// on the left (only the current one visible, the others kept alive), and the
// conversation stack over the empty-state picture on the right. The left and
// right panes are what ZelApp::routeLeft and routeRight drive.
class MainScreen : public QWidget {
    Q_OBJECT

public:
    explicit MainScreen(ZelApp& app, QWidget* parent = nullptr);
    ~MainScreen() override;

    MainVM& vm() { return m_provider.model(); }
    VekLayout* vekLayout() const { return m_layout; }
    MainTabBar* tabBar() const;
    SettingsPopover* settingsPopover() const;
    VersionDialog* versionDialog() const;
    // The page of a visited tab; null before its first visit.
    QWidget* page(const QString& routePath) const { return m_pages.value(routePath); }
    // The overlay host around this screen (for the own profile).
    void setBase(VekBase* base);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void redraw();
    void syncPages();
    void syncPopover();
    void syncVersionDialog();
    void syncMeInfo();
    void placePopover();

    ZelApp& m_app;
    Provider<MainVM> m_provider;
    VekLayout* m_layout = nullptr;
    QWidget* m_leftPages = nullptr;
    QHash<QString, QPointer<QWidget>> m_pages;
    QPointer<MainTabBar> m_tabBar;
    QPointer<QWidget> m_popoverLayer;
    QPointer<SettingsPopover> m_popover;
    QPointer<VersionDialog> m_versionDialog;
    QPointer<VekBase> m_base;
    bool m_meInfoOpen = false;
};

} // namespace zel
