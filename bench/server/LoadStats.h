#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace zel::bench {

// Microseconds on the steady clock: every client of the load generator lives
// in one process, so send and receive times compare directly.
inline std::int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

// Counters of one load worker. The atomics are polled by the run while the
// worker's thread is busy; the rest is read only after that thread ended.
struct LoadStats {
    std::atomic<int> connected{0};
    std::atomic<int> refused{0};
    std::atomic<std::int64_t> sent{0};         // SENDs written
    std::atomic<std::int64_t> sendAcks{0};     // SENDACKs received
    std::atomic<std::int64_t> loadRecvs{0};    // RECVs of load messages, checked and decrypted
    std::atomic<std::int64_t> otherRecvs{0};   // server commands and anything else
    std::atomic<std::int64_t> sendErrors{0};   // SENDACK with a refusal
    std::atomic<std::int64_t> recvFailures{0}; // msgKey mismatch or undecryptable payload
    std::atomic<std::int64_t> closed{0};       // connections lost or kicked during the run
    std::int64_t pongs = 0;

    // The measured window on nowUs(); set before sending starts.
    std::int64_t windowStartUs = 0;
    std::int64_t windowEndUs = 0;
    std::int64_t sentInWindow = 0;  // SENDs written inside the window
    std::int64_t recvsInWindow = 0; // load RECVs received inside the window
    std::vector<double> latencyMs;  // send to RECV, for RECVs inside the window
};

} // namespace zel::bench
