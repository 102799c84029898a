#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace zel::server {

// One SQLite database (a file in WAL mode, or in memory) with versioned
// schema migrations. Every statement is prepared and bound; nothing from
// outside is ever pasted into SQL text.
class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // path empty: in memory. Returns an error text on failure.
    std::optional<QString> open(const QString& path);
    int schemaVersion();

    // Runs a prepared statement with positional values. The query object is
    // cached per SQL text; read its rows before running the same SQL again.
    QSqlQuery& exec(const char* sql, std::initializer_list<QVariant> values = {});
    // First column of the first row, or an invalid QVariant.
    QVariant scalar(const char* sql, std::initializer_list<QVariant> values = {});
    qint64 lastInsertId();
    int rowsAffected();

    // Writes are grouped: the first write opens a transaction that commits on
    // the next turn of the event loop (or at commitNow()). Callers that must
    // not answer before data is stored queue their answer with afterCommit().
    void write();
    void afterCommit(std::function<void()> fn);
    void commitNow();
    // Called when a unit of work is rolled back, so caches drop what it wrote.
    void onRollback(std::function<void()> fn) { m_onRollback.push_back(std::move(fn)); }

    QSqlDatabase& handle() { return m_db; }

    // All-or-nothing unit of work inside the grouped transaction: what a
    // failed request or packet wrote is rolled back, the rest stays.
    class Scope {
    public:
        explicit Scope(Database& db);
        ~Scope();
        void commit();

    private:
        Database& m_db;
        std::size_t m_callbacks = 0;
        bool m_done = false;
    };

private:
    void migrate();
    void scheduleCommit();
    // Runs one of the fixed savepoint statements, prepared once.
    void control(const char* sql);

    QString m_name;
    QSqlDatabase m_db;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_queries;
    QSqlQuery* m_last = nullptr;
    bool m_inTransaction = false;
    bool m_commitScheduled = false;
    std::vector<std::function<void()>> m_afterCommit;
    std::vector<std::function<void()>> m_onRollback;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zel::server
