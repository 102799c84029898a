/*
 * Runs a share of the load clients on a QThread owned by the worker. The constructor moves the
 * object onto that thread and starts it. Each public call posts a lambda to the worker's event
 * loop, so clients are created, started and destroyed only there. Calls queue in order, so
 * connectClients must come before startSending, which reaches only the clients already in
 * m_clients. finish blocks until the clients are gone and the thread has stopped.
 */
#include "LoadWorker.h"

#include <QRandomGenerator>

namespace zel::bench {

LoadWorker::LoadWorker(const LoadPlan& plan)
    : m_plan(plan) {
    moveToThread(&m_thread);
    m_thread.start();
}

LoadWorker::~LoadWorker() {
    finish();
}

void LoadWorker::connectClients(std::vector<LoadClient::Account> accounts, const QUrl& address) {
    QMetaObject::invokeMethod(
            this,
            [this, accounts = std::move(accounts), address] {
                for (const auto& a : accounts) {
                    m_clients.push_back(std::make_unique<LoadClient>(a, m_plan, m_stats));
                    m_clients.back()->open(address);
                }
            },
            Qt::QueuedConnection);
}

void LoadWorker::startSending(std::int64_t startUs, std::int64_t windowStartUs,
                              std::int64_t windowEndUs, double ratePerClient) {
    QMetaObject::invokeMethod(
            this,
            [this, startUs, windowStartUs, windowEndUs, ratePerClient] {
                m_stats.windowStartUs = windowStartUs;
                m_stats.windowEndUs = windowEndUs;
                auto* random = QRandomGenerator::global();
                for (auto& c : m_clients) {
                    // Each client waits for the milliseconds left until startUs, plus a random
                    // offset below intervalMs, so that clients do not all batch at the same
                    // instant; max(1, …) keeps the bound positive. Example: 250 ms to go and
                    // intervalMs 100 give a first batch after 250 to 349 ms.
                    int wait =
                            static_cast<int>(std::max<std::int64_t>(0, startUs - nowUs()) / 1000);
                    c->startSending(startUs, windowEndUs, ratePerClient,
                                    wait + random->bounded(std::max(1, m_plan.intervalMs)));
                }
            },
            Qt::QueuedConnection);
}

void LoadWorker::finish() {
    // The destructor calls finish too; after a first call the thread has stopped, so a second call
    // returns here.
    if (!m_thread.isRunning()) {
        return;
    }
    // Blocks until the clients are stopped on the worker's thread, so it must be called from
    // another thread.
    QMetaObject::invokeMethod(
            this,
            [this] {
                for (auto& c : m_clients) {
                    c->stop();
                }
                m_clients.clear();
            },
            Qt::BlockingQueuedConnection);
    // The stats are read only after the thread has ended.
    m_thread.quit();
    m_thread.wait();
}

} // namespace zel::bench
