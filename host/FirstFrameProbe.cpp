/*
 * Reports the first paint of a window or its content and can run a callback after a widget's first
 * paint. Probes and hooks watch their widget through an event filter and are parented to it, so
 * they are destroyed with it if no paint ever comes. The work is always queued with a zero-delay
 * timer, so it runs from the event loop after the paint event has been handled.
 */
#include "FirstFrameProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace zel {

namespace {

bool reportAsked() {
    // Only the exact value 1 counts; an unset or non-numeric variable reads as 0.
    return qEnvironmentVariableIntValue("ZELCHAT_REPORT_FIRST_FRAME") == 1;
}

// Calls fn (once, from the event loop) after the widget's first paint.
class FirstPaintHook : public QObject {
public:
    FirstPaintHook(QWidget& widget, std::function<void()> fn)
        : QObject(&widget)
        , m_fn(std::move(fn)) {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_fn) {
            // Removed at the first paint so later paints queue nothing more; the m_fn test also
            // ignores any paint seen after the callback was taken.
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                // The callback is moved out and cleared before it runs; the hook is deleted later
                // rather than at once because this lambda is still running on it.
                const auto fn = std::move(m_fn);
                m_fn = {};
                fn();
                deleteLater();
            });
        }
        // The base result is returned, so the paint still reaches the widget; this filter only
        // observes.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_fn;
};

} // namespace

FirstFrameProbe::FirstFrameProbe(QWidget& watched, QWidget& window, QString kind, QString label,
                                 QElapsedTimer clock, bool exitAfter)
    : QObject(&watched)
    , m_watched(watched)
    , m_window(window)
    , m_kind(std::move(kind))
    , m_label(std::move(label))
    , m_clock(clock)
    , m_exitAfter(exitAfter) {
    m_watched.installEventFilter(this);
}

void FirstFrameProbe::installFromEnvironment(QWidget& window, const QString& label,
                                             const QElapsedTimer& clock) {
    // Either variable installs the probe: the exit flag alone still prints the line before
    // exiting, and the report flag alone prints without exiting.
    const bool exitAfter = qEnvironmentVariableIntValue("ZELCHAT_EXIT_AFTER_FIRST_FRAME") == 1;
    if (!exitAfter && !reportAsked())
        return;
    new FirstFrameProbe(window, window, QStringLiteral("first-frame"), label, clock, exitAfter);
}

void FirstFrameProbe::installForContent(QWidget& content, QWidget& window, const QString& label,
                                        const QElapsedTimer& clock) {
    const bool exitAfter = qEnvironmentVariableIntValue("ZELCHAT_EXIT_AFTER_CONTENT_FRAME") == 1;
    if (!exitAfter && !reportAsked())
        return;
    new FirstFrameProbe(content, window, QStringLiteral("content-frame"), label, clock, exitAfter);
}

void FirstFrameProbe::afterFirstPaint(QWidget& widget, std::function<void()> fn) {
    new FirstPaintHook(widget, std::move(fn));
}

bool FirstFrameProbe::eventFilter(QObject* watched, QEvent* event) {
    // m_seen makes the report happen once; the filter stays installed, so later paints only reach
    // this test.
    if (watched == &m_watched && event->type() == QEvent::Paint && !m_seen) {
        m_seen = true;
        // Report once this paint has been done and flushed.
        QTimer::singleShot(0, this, [this] {
            // ms is the clock's elapsed time at report time, e.g. a clock started at launch and
            // read 420 ms later gives ms=420.
            std::printf("%s label=%s ms=%lld title=%s size=%dx%d\n", qPrintable(m_kind),
                        qPrintable(m_label), static_cast<long long>(m_clock.elapsed()),
                        m_window.windowTitle().toUtf8().constData(), m_window.width(),
                        m_window.height());
            std::fflush(stdout);
            emit firstFrame();
            // Exits only after the line is flushed, so a reader of stdout always receives it.
            if (m_exitAfter)
                QCoreApplication::exit(0);
        });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zel
