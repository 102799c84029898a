/*
 * Answers ProcStats from /proc/<pid>/status and /proc/<pid>/stat. Any failure gives nullopt
 * instead of a partial value: an unreadable file, a missing field or a field that is not a number.
 */
#include "ProcStats.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#ifdef __linux__
#include <unistd.h>
#endif

namespace zel::bench {

namespace {
// Returns the whole file, or nullopt when it cannot be opened, for example after the process has
// exited.
std::optional<QByteArray> readProc(qint64 pid, const char* file) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return f.readAll();
}
} // namespace

std::optional<qint64> ProcStats::peakResidentKiB(qint64 pid) {
    auto status = readProc(pid, "status");
    if (!status) {
        return std::nullopt;
    }
    for (const QByteArray& line : status->split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // "VmHWM:     12345 kB"
            bool ok = false;
            // mid(6) drops "VmHWM:", trimmed() leaves "12345 kB", and the first space-separated
            // token is parsed.
            qint64 kib = line.mid(6).trimmed().split(' ').value(0).toLongLong(&ok);
            if (ok) {
                return kib;
            }
        }
    }
    return std::nullopt;
}

std::optional<double> ProcStats::cpuSeconds(qint64 pid) {
#ifdef __linux__
    auto stat = readProc(pid, "stat");
    if (!stat) {
        return std::nullopt;
    }
    // The command name in parentheses may hold blanks: fields count from after it.
    qsizetype close = stat->lastIndexOf(')');
    if (close < 0) {
        return std::nullopt;
    }
    // Skipping ") " makes fields[0] the state, which is field 3, so field n sits at index n−3.
    QList<QByteArray> fields = stat->mid(close + 2).split(' ');
    // Fields 14 and 15 of the whole line (utime, stime) are 12 and 13 here.
    if (fields.size() < 13) {
        return std::nullopt;
    }
    bool okUser = false;
    bool okSystem = false;
    double ticks = double(fields[11].toLongLong(&okUser) + fields[12].toLongLong(&okSystem));
    // Ticks per second. Example: 250 ticks at 100 Hz gives 2.5 s.
    long hz = ::sysconf(_SC_CLK_TCK);
    if (!okUser || !okSystem || hz <= 0) {
        return std::nullopt;
    }
    return ticks / double(hz);
#else
    Q_UNUSED(pid);
    return std::nullopt;
#endif
}

} // namespace zel::bench
