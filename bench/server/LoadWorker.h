#pragma once

#include "LoadClient.h"
#include "LoadPlan.h"
#include "LoadStats.h"

#include <QObject>
#include <QThread>
#include <QUrl>

#include <memory>
#include <vector>

namespace zel::bench {

// A share of the load clients on a thread of its own, with its own event
// loop; the run talks to it only through the calls below.
class LoadWorker : public QObject {
    Q_OBJECT
public:
    explicit LoadWorker(const LoadPlan& plan);
    ~LoadWorker() override; // stops the thread

    // All of these may be called from the run's thread; they run on the worker's.
    void connectClients(std::vector<LoadClient::Account> accounts, const QUrl& address);
    // Sending starts at startUs and stops at the end of the measured window.
    void startSending(std::int64_t startUs, std::int64_t windowStartUs, std::int64_t windowEndUs,
                      double ratePerClient);
    // Closes every client and waits until the worker is idle; the stats are
    // then safe to read.
    void finish();

    LoadStats& stats() { return m_stats; }

private:
    const LoadPlan& m_plan;
    LoadStats m_stats;
    std::vector<std::unique_ptr<LoadClient>> m_clients;
    QThread m_thread;
};

} // namespace zel::bench
