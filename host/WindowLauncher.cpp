/*
 * Opens an extra client window by starting the configured program again as a detached process,
 * passing the extra arguments and then "--label" with a fresh random label. Returns that label and
 * the new process id, or logs and returns nothing when the start fails.
 */
#include "WindowLauncher.h"

#include "HostLog.h"

#include <QProcess>
#include <QRandomGenerator>

namespace zel {

WindowLauncher::WindowLauncher(QString program, QStringList extraArguments)
    : m_program(std::move(program))
    , m_extraArguments(std::move(extraArguments)) {}

QStringList WindowLauncher::labelArguments(const QString& label) {
    return {QStringLiteral("--label"), label};
}

QString WindowLauncher::randomLabel() {
    // generate() gives an unsigned 32-bit value, so the label is 1 to 10 decimal digits with no
    // leading zero, as main's label check requires.
    return QString::number(QRandomGenerator::global()->generate());
}

std::optional<WindowLauncher::Launched> WindowLauncher::openNewWindow() const {
    const QString label = randomLabel();
    qint64 pid = 0;
    if (!QProcess::startDetached(m_program, m_extraArguments + labelArguments(label), QString(),
                                 &pid)) {
        qCDebug(lcHost) << "new window: could not start" << m_program;
        return std::nullopt;
    }
    return Launched{label, pid};
}

} // namespace zel
