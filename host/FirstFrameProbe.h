#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <functional>

class QWidget;

namespace zel {

// Start-up measurement: after the first paint of a window, prints one line
// ("first-frame label=<label> ms=<ms> title=<title> size=<w>x<h>") to the
// standard output and optionally ends the process. Used by the start-up
// benchmark and the process tests (environment ZELCHAT_REPORT_FIRST_FRAME=1,
// or ZELCHAT_EXIT_AFTER_FIRST_FRAME=1 to also exit). The same for the first
// paint of the client's content in the window (the login page or the main
// screen): "content-frame ...", ZELCHAT_EXIT_AFTER_CONTENT_FRAME=1 to exit.
class FirstFrameProbe : public QObject {
    Q_OBJECT

public:
    // Watches `watched` (the window itself, or its content) and reports the
    // window's label, title and size under `kind`.
    FirstFrameProbe(QWidget& watched, QWidget& window, QString kind, QString label,
                    QElapsedTimer clock, bool exitAfter);

    // Installs a probe on the window when the environment asks for one.
    static void installFromEnvironment(QWidget& window, const QString& label,
                                       const QElapsedTimer& clock);
    // Installs a probe on the window's content when the environment asks.
    static void installForContent(QWidget& content, QWidget& window, const QString& label,
                                  const QElapsedTimer& clock);

    // Runs fn from the event loop once the widget has painted for the first
    // time. Install it before the probes of that widget: event filters run
    // newest first, so their reports are queued ahead of fn.
    static void afterFirstPaint(QWidget& widget, std::function<void()> fn);

signals:
    void firstFrame();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_watched;
    QWidget& m_window;
    QString m_kind;
    QString m_label;
    QElapsedTimer m_clock;
    bool m_exitAfter;
    bool m_seen = false;
};

} // namespace zel
