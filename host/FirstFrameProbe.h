#pragma once

#include <QElapsedTimer>
#include <QObject>

class QWidget;

namespace zel {

// Start-up measurement: after the first paint of a window, prints one line
// ("first-frame label=<label> ms=<ms> title=<title> size=<w>x<h>") to the
// standard output and optionally ends the process. Used by the start-up
// benchmark and the process tests (environment ZELCHAT_REPORT_FIRST_FRAME=1,
// or ZELCHAT_EXIT_AFTER_FIRST_FRAME=1 to also exit).
class FirstFrameProbe : public QObject {
    Q_OBJECT

public:
    FirstFrameProbe(QWidget& window, QString label, QElapsedTimer clock, bool exitAfter,
                    QObject* parent = nullptr);

    // Installs a probe when the environment asks for one.
    static void installFromEnvironment(QWidget& window, const QString& label,
                                       const QElapsedTimer& clock);

signals:
    void firstFrame();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_window;
    QString m_label;
    QElapsedTimer m_clock;
    bool m_exitAfter;
    bool m_seen = false;
};

} // namespace zel
