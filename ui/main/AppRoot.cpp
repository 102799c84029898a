/*
 * Builds and swaps the session's top-level content according to AppRootVM::root(): a centred label
 * when no login module exists, the widget routed at /login, or a MainScreen wrapped in a VekBase
 * overlay host. The ZelApp listener set in the constructor calls rebuild() on every notification.
 * rebuild re-applies the theme but replaces the content only when the root kind changes; otherwise
 * it just repaints. The view model is mounted on the first show. The update check is created on
 * the first paint that has a HostServices, and its result is shown as a toast notice that the
 * destructor closes.
 */
#include "ui/main/AppRoot.h"

#include "app/core/ZelApp.h"
#include "app/vm/UpdateCheck.h"
#include "ui/chat/ChatContentPage.h"
#include "ui/chat/ChatPage.h"
#include "ui/main/MainScreen.h"
#include "ui/nav/VekBase.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ToastHost.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace zel {

namespace {

// Stands in for a tab's page until its screen is built.
class PlaceholderPage : public QWidget {
public:
    explicit PlaceholderPage(const QString& title)
        : m_title(title) {
        setObjectName(QStringLiteral("zel-placeholder-page"));
        setProperty("title", title);
    }

protected:
    // Fills the page with the background colour, draws the title left-aligned in a 95-pixel header
    // band with 24-pixel side margins, and draws a divider at y 95.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ThemePalette& pal = Theme::instance().palette();
        p.fillRect(rect(), pal.background);
        p.setPen(pal.text);
        p.setFont(Theme::font(24, QFont::Medium));
        p.drawText(QRect(24, 0, width() - 48, 95), Qt::AlignVCenter | Qt::AlignLeft, m_title);
        p.setPen(pal.divider);
        p.drawLine(0, 95, width(), 95);
    }

private:
    QString m_title;
};

} // namespace

MainScreen* AppRoot::mainScreen() const {
    return m_main;
}

VekBase* AppRoot::base() const {
    return m_base;
}

// Returns a new parentless widget. Whoever receives it, such as the tab route built in rebuild(),
// must parent it.
QWidget* AppRoot::placeholderPage(const QString& title) {
    return new PlaceholderPage(title);
}

AppRoot::AppRoot(ZelApp& app, HostServices* host, ToastHost* toasts, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_host(host)
    , m_toasts(toasts)
    , m_vm(app) {
    setObjectName(QStringLiteral("zel-root"));
    // Brand colours are set before the first apply(), so the first build already uses them.
    Theme::instance().setBrandColors(Theme::parseColor(app.config().themeColor),
                                     Theme::parseColor(app.config().secondColor));
    Theme::instance().apply(app.config().themeMode());
    // The only observer of the application.
    m_app.listen([this] { rebuild(); });
    // m_built is still false here, so this first call always builds content, even though m_shown
    // starts as Login.
    rebuild();
}

AppRoot::~AppRoot() {
    // The notice outlives the session otherwise; its button needs this one.
    if (m_toasts && m_notice) {
        m_toasts->closeNotice(m_notice);
    }
    // Clears the listener, so the app no longer holds a callback that captures this.
    m_app.listen({});
    m_vm.unmount();
    if (m_app.baseContext.has_value()) {
        // baseContext can only point at the VekBase this object built, so it is dropped with it.
        m_app.baseContext.reset();
    }
}

void AppRoot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // showEvent fires again after every hide, but the view model is mounted only once.
    if (m_started) {
        return;
    }
    m_started = true;
    m_vm.mount();
}

void AppRoot::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The update check (network and TLS set-up) waits until the first frame
    // is on the screen.
    if (m_host && !m_update) {
        m_update = std::make_unique<UpdateCheck>(
                *m_host, [this](const UpdateManifest& manifest) { showUpdateNotice(manifest); });
        QTimer::singleShot(0, this, [this] { m_update->start(); });
    }
}

void AppRoot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_content) {
        // The content always fills the root.
        m_content->setGeometry(rect());
    }
}

void AppRoot::rebuild() {
    Theme::instance().apply(m_app.config().themeMode());
    const AppRootVM::Root root = m_vm.root();
    // A notification while Main is already shown keeps the MainScreen and its state and only
    // schedules a repaint. A change from Login to Main replaces the content.
    if (m_built && root == m_shown) {
        update();
        return;
    }
    m_built = true;
    m_shown = root;
    if (m_content) {
        m_content->hide();
        // The old content is hidden now and deleted on a later event-loop pass. m_content, m_main
        // and m_base are QPointers, which go null once that happens.
        m_content->deleteLater();
    }
    m_main = nullptr;
    m_base = nullptr;
    m_app.baseContext.reset();
    QWidget* content = nullptr;
    switch (root) {
    case AppRootVM::Root::NoLoginModule: {
        auto* label = new QLabel(QString::fromUtf8(AppRootVM::noLoginModuleText));
        label->setObjectName(QStringLiteral("zel-nologin"));
        label->setAlignment(Qt::AlignCenter);
        content = label;
        break;
    }
    case AppRootVM::Root::Login: {
        const std::any page = m_app.route().get(QStringLiteral("/login"));
        // Only a QWidget* payload is used. Any other route result leaves content null, so the root
        // shows nothing.
        if (QWidget* const* widget = std::any_cast<QWidget*>(&page)) {
            content = *widget;
        }
        break;
    }
    case AppRootVM::Root::Main: {
        ZelApp& app = m_app;
        // Each conversation opened gets a new ChatContentPage for its channel and sequence,
        // wrapped as a QWidget* in std::any, the form MainScreen's viewOf unpacks.
        app.endpoints().setConversationPageBuilder(
                [&app](const Channel& channel, std::int64_t seq) {
                    return std::any(static_cast<QWidget*>(new ChatContentPage(app, channel, seq)));
                });
        m_vm.installMain(
                [&app](const std::any&) {
                    return std::any(static_cast<QWidget*>(new ChatPage(app)));
                },
                [](const std::any&) {
                    return std::any(placeholderPage(QStringLiteral("通讯录")));
                });
        auto* main = new MainScreen(m_app);
        auto* base = new VekBase(main, &m_app.endpointManager());
        // The back-link lets MainScreen open the own-profile overlay through the host that wraps
        // it.
        main->setBase(base);
        m_main = main;
        m_base = base;
        m_app.baseContext = base;
        content = base;
        break;
    }
    }
    m_content = content;
    if (content) {
        // Reparenting to this makes the root own the content, whichever branch built it.
        content->setParent(this);
        content->setGeometry(rect());
        content->show();
    }
}

void AppRoot::showUpdateNotice(const UpdateManifest& manifest) {
    // Without a toast host the manifest is dropped and no notice appears.
    if (!m_toasts) {
        return;
    }
    UpdateCheck* update = m_update.get();
    // The notice is kept in m_notice so the destructor can close it. Only the first button runs
    // the update through the raw UpdateCheck pointer captured here.
    m_notice = m_toasts->notice(ToastKind::Info, UpdateCheck::noticeTitle(manifest), manifest.body,
                                {{QStringLiteral("更新"), true,
                                  [update] {
                                      if (update) {
                                          update->update();
                                      }
                                  }},
                                 {QStringLiteral("下次"), false, {}}});
}

} // namespace zel
