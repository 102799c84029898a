#pragma once

#include <QtGlobal>

#include <optional>

namespace zel::bench {

// What the kernel reports about a process: peak resident memory and CPU
// time. Linux only (/proc); elsewhere every answer is empty.
class ProcStats {
public:
    // VmHWM in kibibytes.
    static std::optional<qint64> peakResidentKiB(qint64 pid);
    // User plus system CPU time in seconds.
    static std::optional<double> cpuSeconds(qint64 pid);
};

} // namespace zel::bench
