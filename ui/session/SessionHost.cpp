/*
 * Hosts one ClientSession at a time inside a SessionView that lives for the whole process. The
 * constructor loads resources, prepares the stored theme mode and creates the view, the toasts and
 * a fallback notifier and tone player. start() builds a session wired to these shared pieces and
 * puts its root into the view once the session is ready. restart() merges requests into one
 * zero-delay replace(), which destroys the root, then the session, clears the image loader and
 * starts again, so teardown runs from the event loop and never inside the session's own call
 * stack.
 */
#include "ui/session/SessionHost.h"

#include "app/core/StorageService.h"
#include "app/core/ZelApp.h"
#include "ui/UiLog.h"
#include "ui/main/AppRoot.h"
#include "ui/platform/DesktopNotifier.h"
#include "ui/platform/QtTonePlayer.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ImageLoader.h"
#include "ui/widgets/ToastHost.h"

#include <QPainter>
#include <QTimer>

namespace zel {

namespace {

// The window's content: the session's root fills it; toasts float above.
class SessionView : public QWidget {
public:
    SessionView() { setObjectName(QStringLiteral("zel-session")); }

    void setRoot(QWidget* root) {
        m_root = root;
        if (root) {
            root->setParent(this);
            root->setGeometry(rect());
            root->show();
            // lower() keeps the root beneath the ToastHost child made in the constructor, so
            // toasts paint above it.
            root->lower();
        }
    }
    QWidget* root() const { return m_root; }

protected:
    // The root is not in a layout, so it is resized by hand to keep filling the view.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (m_root) {
            m_root->setGeometry(rect());
        }
    }
    // Fills the gap before a root arrives or between sessions with the current palette's
    // background.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::instance().palette().background);
    }

private:
    // QPointer turns null when the root is deleted in replace() or the destructor, so resizeEvent
    // never touches a dead widget.
    QPointer<QWidget> m_root;
};

} // namespace

SessionHost::SessionHost(StorageService& storage, Options options, QObject* parent)
    : QObject(parent)
    , m_storage(storage)
    , m_options(std::move(options)) {
    // Resources and fonts come before any widget is built; both calls do their work only once.
    initUiResources();
    Theme::installFonts();
    // The window may paint before the first session applies the theme: it
    // shows the stored mode's background from the start.
    const bool dark =
            m_storage.getItem(QString::fromLatin1(VekConfig::themeModeKey)) == QStringLiteral("1");
    Theme::instance().prepare(dark ? ThemeMode::dark : ThemeMode::light);
    auto* view = new SessionView();
    m_view = view;
    m_toasts = new ToastHost(view);
    // Only built when the caller gave no notifier; the window callback goes through a QPointer, so
    // it yields null rather than a dangling pointer once the view is gone.
    if (!m_options.notifier) {
        DesktopNotifier::Options notifierOptions;
        QPointer<QWidget> window(view);
        notifierOptions.window = [window] { return window.data(); };
        m_notifier = std::make_unique<DesktopNotifier>(notifierOptions);
    }
    if (!m_options.tonePlayer) {
        m_tone = std::make_unique<QtTonePlayer>();
    }
}

SessionHost::~SessionHost() {
    // The root before the session it belongs to.
    if (m_session) {
        delete m_session->root();
    }
    m_session.reset();
}

void SessionHost::start() {
    // Counted before the session is built, so the first session sees generation 1.
    ++m_generation;
    ClientSession::Options options;
    options.sid = m_options.sid;
    options.host = m_options.host;
    options.toasts = m_toasts;
    options.seams.toaster = m_toasts;
    // A caller's notifier or tone player wins; otherwise the host's own, which survive every
    // session.
    options.seams.notifier =
            m_options.notifier ? m_options.notifier : static_cast<Notifier*>(m_notifier.get());
    options.seams.tonePlayer =
            m_options.tonePlayer ? m_options.tonePlayer : static_cast<TonePlayer*>(m_tone.get());
    options.sdkConfig = m_options.sdkConfig;
    options.loginService = m_options.loginService;
    options.configure = m_options.configure;
    m_session = std::make_unique<ClientSession>(m_storage, std::move(options));
    // Queued: the session must never be destroyed under its own callback.
    connect(m_session.get(), &ClientSession::restartRequested, this, &SessionHost::restart,
            Qt::QueuedConnection);
    ClientSession* session = m_session.get();
    // If the session was replaced before this callback ran, m_session no longer matches, so the
    // stale root is deleted instead of shown.
    session->start([this, session](QWidget* root) {
        if (m_session.get() != session) {
            delete root;
            return;
        }
        // m_view is only ever set to a SessionView; when the view has been destroyed the root is
        // not placed.
        if (auto* view = static_cast<SessionView*>(m_view.data())) {
            view->setRoot(root);
        }
        emit sessionStarted(session);
    });
}

void SessionHost::restart() {
    // Several requests in one event-loop turn, such as a logout signal arriving twice, produce a
    // single replace().
    if (m_restarting) {
        return;
    }
    m_restarting = true;
    QTimer::singleShot(0, this, [this] { replace(); });
}

void SessionHost::replace() {
    // Cleared first, so a restart asked for while the new session starts schedules another
    // replacement.
    m_restarting = false;
    qCInfo(zelUi) << "会话重启";
    if (m_session) {
        // The root goes first, while the application it listens to exists.
        delete m_session->root();
        m_session.reset();
    }
    // Shared image cache is emptied so the next session begins without the previous one's
    // pictures.
    ImageLoader::instance().clear();
    start();
}

} // namespace zel
