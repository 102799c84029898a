#pragma once

#include <QString>
#include <QStringList>

namespace zel::bench {

// Everything one load run is told: the population, how fast it sends and
// how long it is measured.
struct LoadPlan {
    QString name;           // shown in the summary ("fast", "rate-2000")
    QString serverBinary;   // zelchat-server to start
    QStringList serverArgs; // appended to --memory --port 0 --ws-port 0
    int users = 100;
    int groupSize = 10; // users / groupSize groups; every user sends to its own group
    // Messages per second offered by all clients together; 0: as fast as
    // the batching below allows.
    double rate = 0;
    // The real client's batching: at most `batch` SENDs in one WebSocket
    // message every `intervalMs` per client.
    int batch = 5;
    int intervalMs = 100;
    // SENDs a client may have without SENDACK; it skips a turn above that.
    int window = 50;
    int pingMs = 60000; // heartbeat, as the real client
    int warmupMs = 2000;
    int durationMs = 10000;
    int drainMs = 10000; // longest wait for the last deliveries after sending stopped
    int threads = 1;     // generator threads (each owns a share of the clients)
    int setupTimeoutMs = 60000;
};

} // namespace zel::bench
