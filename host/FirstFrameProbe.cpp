#include "FirstFrameProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace zel {

FirstFrameProbe::FirstFrameProbe(QWidget& window, QString label, QElapsedTimer clock,
                                 bool exitAfter, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_label(std::move(label))
    , m_clock(clock)
    , m_exitAfter(exitAfter) {
    m_window.installEventFilter(this);
}

void FirstFrameProbe::installFromEnvironment(QWidget& window, const QString& label,
                                             const QElapsedTimer& clock) {
    const bool exitAfter = qEnvironmentVariableIntValue("ZELCHAT_EXIT_AFTER_FIRST_FRAME") == 1;
    if (!exitAfter && qEnvironmentVariableIntValue("ZELCHAT_REPORT_FIRST_FRAME") != 1)
        return;
    new FirstFrameProbe(window, label, clock, exitAfter, &window);
}

bool FirstFrameProbe::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_window && event->type() == QEvent::Paint && !m_seen) {
        m_seen = true;
        // Report once this paint has been done and flushed.
        QTimer::singleShot(0, this, [this] {
            std::printf("first-frame label=%s ms=%lld title=%s size=%dx%d\n", qPrintable(m_label),
                        static_cast<long long>(m_clock.elapsed()),
                        m_window.windowTitle().toUtf8().constData(), m_window.width(),
                        m_window.height());
            std::fflush(stdout);
            emit firstFrame();
            if (m_exitAfter)
                QCoreApplication::exit(0);
        });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zel
