#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zel {

// Opens further client windows: each is the same program started again as a
// separate, detached process with a window label of its own.
class WindowLauncher {
public:
    struct Launched {
        QString label; // decimal text of a random unsigned 32-bit number
        qint64 pid = 0;
    };

    // `program`: the executable to start; `extraArguments` go before the label.
    explicit WindowLauncher(QString program, QStringList extraArguments = {});

    // Starts a window process; nothing when it could not be started (callers
    // drop that silently).
    std::optional<Launched> openNewWindow() const;

    // The command-line arguments that give a process its window label.
    static QStringList labelArguments(const QString& label);
    static QString randomLabel();

private:
    QString m_program;
    QStringList m_extraArguments;
};

} // namespace zel
