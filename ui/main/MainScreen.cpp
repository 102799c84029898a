/*
 * Lays out the logged-in screen through a VekLayout: a MainTabBar column, a TabPages stack on the
 * left, and an EmptyState under the right view queue. The constructor routes ZelApp's left and
 * right route managers into the two queues, connects the menus refresh to the tab bar, and
 * connects the MainVM listener and theme changes to redraws. The destructor clears the route and
 * refresh callbacks. Each redraw() brings the widgets in line with MainVM: it rebuilds the tabs,
 * creates pages for newly visited routes and shows only the current one, and opens or closes the
 * settings popover, the version dialog and the own-profile overlay.
 */
#include "ui/main/MainScreen.h"

#include "app/core/ZelApp.h"
#include "assets/AssetStore.h"
#include "ui/UiLog.h"
#include "ui/main/MainTabBar.h"
#include "ui/main/SettingsPopover.h"
#include "ui/main/VersionDialog.h"
#include "ui/nav/VekBase.h"
#include "ui/nav/VekLayout.h"
#include "ui/nav/VekViewQueue.h"
#include "ui/theme/Motion.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ScaleEffect.h"

#include <QMouseEvent>
#include <QPainter>

namespace zel {

namespace {

// Unwraps a route result: either a bare QWidget*, or a KeyedView whose inner view is unwrapped
// recursively. Anything else logs the held type's name and yields null, which the queues and
// m_pages then receive as is.
QWidget* viewOf(const std::any& view) {
    if (QWidget* const* widget = std::any_cast<QWidget*>(&view)) {
        return *widget;
    }
    // A conversation page comes with its channel key.
    if (const KeyedView* keyed = std::any_cast<KeyedView>(&view)) {
        return viewOf(keyed->view);
    }
    qCWarning(zelUi) << "not a view:" << view.type().name();
    return nullptr;
}

// The right pane under the conversation stack: the empty-state picture.
class EmptyState : public QWidget {
public:
    explicit EmptyState(QWidget* parent = nullptr)
        : QWidget(parent)
        , m_picture(AssetStore::resourcePath(QStringLiteral("/images/empty.png"))) {
        setObjectName(QStringLiteral("zel-empty"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const ThemePalette& pal = Theme::instance().palette();
        // Light mode uses a fixed grey. Dark mode uses the palette background.
        p.fillRect(rect(), Theme::instance().isDark() ? pal.background : QColor(245, 247, 249));
        p.setPen(pal.divider);
        p.drawLine(0, 0, 0, height());
        if (m_picture.isNull()) {
            return;
        }
        const int h = qMin(352, height());
        // The height is capped at 352 and the width keeps the aspect ratio. For example, a 400x300
        // picture in a 500-pixel-high pane draws 352 high and 400*352/300 = 469 wide. qMax guards
        // against division by zero.
        const int w = m_picture.width() * h / qMax(1, m_picture.height());
        if (Theme::instance().isDark()) {
            // Dims the picture on dark backgrounds.
            p.setOpacity(0.55);
        }
        p.drawPixmap(QRect((width() - w) / 2, (height() - h) / 2, w, h), m_picture);
    }

private:
    QPixmap m_picture;
};

// The left pane: one page per visited tab, the current one on top.
class TabPages : public QWidget {
public:
    explicit TabPages(QWidget* parent = nullptr)
        : QWidget(parent) {
        setObjectName(QStringLiteral("zel-tabpages"));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Every direct child, that is each tab page, fills the pane, whether it is shown or
        // hidden.
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            child->setGeometry(rect());
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::instance().palette().background);
    }
};

// Catches clicks beside the open popover.
class ClickCatcher : public QWidget {
public:
    ClickCatcher(QWidget* parent, std::function<void()> onClick)
        : QWidget(parent)
        , m_onClick(std::move(onClick)) {
        setObjectName(QStringLiteral("zel-popover-catcher"));
        setGeometry(parent->rect());
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The press is accepted so it stops here. The callback is called through a local copy, so
        // the call does not run on this object's member.
        event->accept();
        if (m_onClick) {
            const auto f = m_onClick;
            f();
        }
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

MainScreen::MainScreen(ZelApp& app, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_provider([&app] { return std::make_unique<MainVM>(app); }) {
    setObjectName(QStringLiteral("zel-main"));
    m_leftPages = new TabPages();
    m_layout = new VekLayout(
            [this](ScreenSize) {
                // The layout asks for the column with the screen size, which is unused here. The
                // new bar is remembered so refreshes and popover placement can reach it.
                auto* bar = new MainTabBar(vm(), m_app.avatarUser(m_app.loginInfo().uid));
                m_tabBar = bar;
                return static_cast<QWidget*>(bar);
            },
            m_leftPages, new EmptyState(),
            [this](VekViewQueue& queue) {
                ContextRouteManager& left = m_app.routeLeft();
                // Route operations on the left become queue operations. The queue reference
                // captured here stays in use until the destructor clears these callbacks.
                left.setPush([&queue](const std::any& v) { queue.push(viewOf(v)); });
                left.setReplaceToRoot(
                        [&queue](const std::any& v) { queue.replaceToRoot(viewOf(v)); });
                left.setPop([&queue] { queue.pop(); });
                left.setPopToRoot([&queue] { queue.popToRoot(); });
            },
            [this](VekViewQueue& queue) {
                ContextRouteManager& right = m_app.routeRight();
                right.setPush([&queue](const std::any& v) { queue.push(viewOf(v)); });
                right.setReplaceToRoot(
                        [&queue](const std::any& v) { queue.replaceToRoot(viewOf(v)); });
                right.setPop([&queue] { queue.pop(); });
                right.setPopToRoot([&queue] { queue.popToRoot(); });
            },
            this);
    // The tab column redraws on refresh(), building every tab again.
    m_app.menus().setRefresh([this] {
        if (m_tabBar) {
            m_tabBar->redraw();
        }
    });
    // Any MainVM change runs the full redraw().
    m_provider.model().listen([this] { redraw(); });
    connect(&Theme::instance(), &Theme::changed, this, [this] {
        if (m_popover) {
            // A theme change rebuilds the open popover, whose first row's icon depends on the dark
            // flag.
            m_popover->rebuild();
        }
        update();
    });
}

MainScreen::~MainScreen() {
    // The callbacks capture this and the layout's queues, so they are cleared before those go
    // away.
    m_app.menus().setRefresh({});
    for (ContextRouteManager* route : {&m_app.routeLeft(), &m_app.routeRight()}) {
        route->setPush({});
        route->setReplaceToRoot({});
        route->setPop({});
        route->setPopToRoot({});
    }
}

MainTabBar* MainScreen::tabBar() const {
    return m_tabBar;
}

void MainScreen::setBase(VekBase* base) {
    m_base = base;
}

SettingsPopover* MainScreen::settingsPopover() const {
    return m_popover;
}

VersionDialog* MainScreen::versionDialog() const {
    return m_versionDialog;
}

void MainScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs on every show, not just the first, and passes redraw as the model's change callback.
    m_provider.mount([this] { redraw(); });
}

void MainScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The popover catcher and the version dialog are full-size overlays, so they follow the
    // screen's size. The popover is then moved to stay beside the settings button.
    m_layout->setGeometry(rect());
    if (m_popoverLayer) {
        m_popoverLayer->setGeometry(rect());
    }
    if (m_versionDialog) {
        m_versionDialog->setGeometry(rect());
    }
    placePopover();
}

void MainScreen::redraw() {
    // The tab bar is rebuilt first, so placePopover in syncPopover measures the new settings
    // button.
    if (m_tabBar) {
        m_tabBar->redraw();
    }
    syncPages();
    syncPopover();
    syncVersionDialog();
    syncMeInfo();
}

void MainScreen::syncPages() {
    const MainVM& model = vm();
    // Each path gets its page once, and the page is kept. A null page is recorded too, so a path
    // whose route yields no widget is not asked again.
    for (const QString& path : model.historyRoutePaths()) {
        if (m_pages.contains(path)) {
            continue;
        }
        QWidget* page = viewOf(m_app.route().get(path));
        m_pages.insert(path, page);
        if (page) {
            page->setParent(m_leftPages);
            page->setGeometry(m_leftPages->rect());
        }
    }
    // Without current menus the key is empty, and every page is hidden.
    const QString current = model.currentMenus() ? model.currentMenus()->routePath : QString();
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it) {
        if (it.value()) {
            it.value()->setVisible(it.key() == current);
        }
    }
}

void MainScreen::syncPopover() {
    const bool open = vm().settingSelected();
    if (open && !m_popover) {
        // The catcher is created before the popover, and the popover is raised above it. A click
        // anywhere else closes the popover through the view model, and the next redraw removes
        // both widgets.
        m_popoverLayer = new ClickCatcher(this, [this] { vm().setSettingSelected(false); });
        m_popoverLayer->show();
        m_popover = new SettingsPopover(vm(), this);
        placePopover();
        m_popover->show();
        m_popover->raise();
        ScaleEffect::scaleIn(m_popover, Motion::current().scaleIn, 0.8);
    } else if (open && m_popover) {
        m_popover->rebuild();
        placePopover();
    } else if (!open && m_popover) {
        // Both widgets are hidden now and deleted later. The null check covers a catcher that was
        // already destroyed.
        for (QWidget* w : {static_cast<QWidget*>(m_popover), m_popoverLayer.data()}) {
            if (w) {
                w->hide();
                w->deleteLater();
            }
        }
        m_popover = nullptr;
        m_popoverLayer = nullptr;
    }
}

void MainScreen::placePopover() {
    if (!m_popover || !m_tabBar) {
        return;
    }
    // Right of the column, its bottom level with the settings button's.
    const QWidget* button = m_tabBar->settingsButton();
    const QPoint bottom = button->mapTo(this, QPoint(0, button->height()));
    constexpr int kShadow = 10;
    // x is 100 - 10 + 4 = 94, so the card's left edge (inside the 10-pixel shadow margin) is at
    // 104, 4 pixels right of the column. y puts the card's bottom, which is the popover height
    // minus the shadow, level with the button's bottom.
    m_popover->move(MainTabBar::kWidth - kShadow + 4, bottom.y() - m_popover->height() + kShadow);
}

void MainScreen::syncVersionDialog() {
    const bool show = vm().showNewVersion();
    if (show && !m_versionDialog) {
        m_versionDialog = new VersionDialog(
                vm().versionCompareLine(), vm().lastVersionInfo(),
                [this] { vm().setShowNewVersion(false); }, this);
    } else if (!show && m_versionDialog) {
        m_versionDialog->hide();
        m_versionDialog->deleteLater();
        m_versionDialog = nullptr;
    }
}

void MainScreen::syncMeInfo() {
    const bool show = vm().showMeInfo();
    // m_meInfoOpen mirrors what was last sent to the host, so an unchanged flag does nothing.
    // Without a host the flag is also left unsynced.
    if (show == m_meInfoOpen || !m_base) {
        return;
    }
    m_meInfoOpen = show;
    if (show) {
        // Closing the overlay resets both the local flag and the view model. The redraw that
        // follows then finds them equal and returns.
        m_base->showMeInfo([this] {
            m_meInfoOpen = false;
            vm().setShowMeInfo(false);
        });
    } else {
        m_base->hideMeInfo();
    }
}

} // namespace zel
