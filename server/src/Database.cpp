/*
 * Owns one SQLite connection through Qt SQL. It opens the connection, brings the schema up to date
 * from kMigrations, and runs statements that are prepared once and cached by their SQL text.
 * Writes are batched: write() opens a transaction if none is open and schedules commitNow() for
 * the next event-loop turn, so all writes made in one turn commit together. Scope adds a savepoint
 * inside that transaction so one unit of work can be undone on its own. afterCommit callbacks run
 * only once the data is committed, and those registered inside an undone Scope are dropped.
 */
#include "Database.h"

#include "ServerLog.h"

#include <QSqlError>
#include <QTimer>
#include <QUuid>

#include <stdexcept>

namespace zel::server {

namespace {

// Each entry moves the schema one version up; never edit a released entry.
const char* const kMigrations[] = {
        // 1: everything of the first release
        R"sql(
CREATE TABLE users(
    uid TEXT PRIMARY KEY, short_no TEXT NOT NULL UNIQUE, phone TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL, sex INTEGER NOT NULL DEFAULT 0, category TEXT NOT NULL DEFAULT '',
    robot INTEGER NOT NULL DEFAULT 0, avatar TEXT NOT NULL DEFAULT '', vercode TEXT NOT NULL,
    pwd_salt BLOB NOT NULL, pwd_hash BLOB NOT NULL, pwd_iter INTEGER NOT NULL,
    last_offline INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE TABLE tokens(
    token_hash TEXT PRIMARY KEY, uid TEXT NOT NULL, device_flag INTEGER NOT NULL,
    created_at INTEGER NOT NULL);
CREATE INDEX tokens_uid ON tokens(uid);
CREATE TABLE contacts(
    uid TEXT NOT NULL, to_uid TEXT NOT NULL, follow INTEGER NOT NULL DEFAULT 0,
    blacklist INTEGER NOT NULL DEFAULT 0, remark TEXT NOT NULL DEFAULT '',
    source_desc TEXT NOT NULL DEFAULT '', version INTEGER NOT NULL,
    created_at INTEGER NOT NULL, PRIMARY KEY(uid, to_uid));
CREATE INDEX contacts_version ON contacts(uid, version);
CREATE TABLE friend_applies(
    uid TEXT NOT NULL, from_uid TEXT NOT NULL, remark TEXT NOT NULL DEFAULT '',
    token TEXT NOT NULL UNIQUE, source_desc TEXT NOT NULL DEFAULT '',
    status INTEGER NOT NULL DEFAULT 0, readed INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL, PRIMARY KEY(uid, from_uid));
CREATE TABLE user_settings(
    uid TEXT NOT NULL, to_uid TEXT NOT NULL, mute INTEGER NOT NULL DEFAULT 0,
    top INTEGER NOT NULL DEFAULT 0, receipt INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY(uid, to_uid));
CREATE TABLE groups_(
    group_no TEXT PRIMARY KEY, name TEXT NOT NULL, notice TEXT NOT NULL DEFAULT '',
    creator TEXT NOT NULL, avatar TEXT NOT NULL DEFAULT '',
    forbidden INTEGER NOT NULL DEFAULT 0, invite INTEGER NOT NULL DEFAULT 0,
    forbidden_add_friend INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 1,
    version INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE TABLE group_members(
    group_no TEXT NOT NULL, uid TEXT NOT NULL, role INTEGER NOT NULL DEFAULT 0,
    remark TEXT NOT NULL DEFAULT '', status INTEGER NOT NULL DEFAULT 1,
    is_deleted INTEGER NOT NULL DEFAULT 0, invite_uid TEXT NOT NULL DEFAULT '',
    version INTEGER NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
    PRIMARY KEY(group_no, uid));
CREATE INDEX group_members_uid ON group_members(uid);
CREATE INDEX group_members_version ON group_members(group_no, version);
CREATE TABLE group_settings(
    group_no TEXT NOT NULL, uid TEXT NOT NULL, mute INTEGER NOT NULL DEFAULT 0,
    top INTEGER NOT NULL DEFAULT 0, save INTEGER NOT NULL DEFAULT 0,
    receipt INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(group_no, uid));
CREATE TABLE group_qrcodes(
    code TEXT PRIMARY KEY, group_no TEXT NOT NULL, creator TEXT NOT NULL,
    expire_at INTEGER NOT NULL);
CREATE TABLE messages(
    message_id INTEGER PRIMARY KEY, channel_id TEXT NOT NULL, channel_type INTEGER NOT NULL,
    message_seq INTEGER NOT NULL, client_msg_no TEXT NOT NULL, from_uid TEXT NOT NULL,
    timestamp INTEGER NOT NULL, setting INTEGER NOT NULL DEFAULT 0,
    red_dot INTEGER NOT NULL DEFAULT 1, payload BLOB NOT NULL,
    UNIQUE(channel_id, channel_type, message_seq));
CREATE INDEX messages_client_no ON messages(from_uid, client_msg_no);
CREATE TABLE channels(
    channel_id TEXT NOT NULL, channel_type INTEGER NOT NULL, max_seq INTEGER NOT NULL,
    extra_version INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(channel_id, channel_type));
CREATE TABLE message_extras(
    message_id INTEGER PRIMARY KEY, channel_id TEXT NOT NULL, channel_type INTEGER NOT NULL,
    message_seq INTEGER NOT NULL, revoke INTEGER NOT NULL DEFAULT 0,
    revoker TEXT NOT NULL DEFAULT '', readed_count INTEGER NOT NULL DEFAULT 0,
    content_edit BLOB, edited_at INTEGER NOT NULL DEFAULT 0, extra_version INTEGER NOT NULL);
CREATE INDEX message_extras_version ON message_extras(channel_id, channel_type, extra_version);
CREATE TABLE message_reads(
    message_id INTEGER NOT NULL, uid TEXT NOT NULL, readed_at INTEGER NOT NULL,
    PRIMARY KEY(message_id, uid));
CREATE TABLE message_deletes(
    uid TEXT NOT NULL, message_id INTEGER NOT NULL, PRIMARY KEY(uid, message_id));
CREATE TABLE conversations(
    uid TEXT NOT NULL, channel_id TEXT NOT NULL, channel_type INTEGER NOT NULL,
    unread INTEGER NOT NULL DEFAULT 0, timestamp INTEGER NOT NULL DEFAULT 0,
    last_message_id INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0,
    offset_seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(uid, channel_id, channel_type));
CREATE TABLE conversation_extras(
    uid TEXT NOT NULL, channel_id TEXT NOT NULL, channel_type INTEGER NOT NULL,
    browse_to INTEGER NOT NULL DEFAULT 0, keep_message_seq INTEGER NOT NULL DEFAULT 0,
    keep_offset_y INTEGER NOT NULL DEFAULT 0, draft TEXT NOT NULL DEFAULT '',
    version INTEGER NOT NULL, PRIMARY KEY(uid, channel_id, channel_type));
CREATE INDEX conversation_extras_version ON conversation_extras(uid, version);
CREATE TABLE reminders(
    id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL, channel_id TEXT NOT NULL,
    channel_type INTEGER NOT NULL, message_id INTEGER NOT NULL, message_seq INTEGER NOT NULL,
    reminder_type INTEGER NOT NULL, text TEXT NOT NULL DEFAULT '', data TEXT NOT NULL DEFAULT '',
    is_locate INTEGER NOT NULL DEFAULT 1, version INTEGER NOT NULL,
    done INTEGER NOT NULL DEFAULT 0);
CREATE INDEX reminders_uid ON reminders(uid, version);
CREATE TABLE sticker_categories(
    category TEXT PRIMARY KEY, title TEXT NOT NULL, cover TEXT NOT NULL,
    sort_num INTEGER NOT NULL DEFAULT 0);
CREATE TABLE stickers(
    id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, title TEXT NOT NULL,
    path TEXT NOT NULL, placeholder TEXT NOT NULL DEFAULT '', format TEXT NOT NULL,
    width INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0,
    sort_num INTEGER NOT NULL DEFAULT 0);
CREATE TABLE pending_recvs(
    uid TEXT NOT NULL, device_flag INTEGER NOT NULL, message_id INTEGER NOT NULL,
    packet BLOB NOT NULL, PRIMARY KEY(uid, device_flag, message_id));
CREATE TABLE counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
)sql",
};

} // namespace

// Each instance gets a unique connection name, because Qt keeps connections in a global registry
// keyed by name.
Database::Database()
    : m_name(QStringLiteral("zelserver-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

// Marks the instance dead first, so a commit already scheduled does nothing. It then commits
// pending writes and releases the cached queries before the connection is removed.
Database::~Database() {
    *m_alive = false;
    if (m_db.isOpen()) {
        commitNow();
    }
    m_queries.clear();
    m_last = nullptr;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

std::optional<QString> Database::open(const QString& path) {
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    // An empty path gives an in-memory database.
    m_db.setDatabaseName(path.isEmpty() ? QStringLiteral(":memory:") : path);
    if (!m_db.open()) {
        return m_db.lastError().text();
    }
    QSqlQuery q(m_db);
    if (!path.isEmpty()) {
        // WAL journaling and relaxed syncing apply only to file databases.
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    q.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
    try {
        // Migration errors come back as the returned text, the same way an open failure does;
        // nullopt means success.
        migrate();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

int Database::schemaVersion() {
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("PRAGMA user_version"));
    return q.next() ? q.value(0).toInt() : 0;
}

// user_version holds how many entries of kMigrations have run. Example: a new file reads 0 and
// there is one entry, so entry 0 runs and user_version becomes 1; a file already at 1 runs
// nothing.
void Database::migrate() {
    int version = schemaVersion();
    const int target = static_cast<int>(std::size(kMigrations));
    // A higher version means a schema this code does not know, so opening is refused rather than
    // writing into it.
    if (version > target) {
        throw std::runtime_error("the data folder was written by a newer server");
    }
    for (int v = version; v < target; ++v) {
        if (!m_db.transaction()) {
            throw std::runtime_error("cannot start a migration");
        }
        // Statements are split on ';', so migration text must not contain a semicolon inside a
        // literal or a trigger body.
        const QStringList statements =
                QString::fromUtf8(kMigrations[v]).split(';', Qt::SkipEmptyParts);
        for (const QString& st : statements) {
            if (st.trimmed().isEmpty()) {
                continue;
            }
            QSqlQuery q(m_db);
            if (!q.exec(st)) {
                m_db.rollback();
                throw std::runtime_error(
                        ("migration failed: " + q.lastError().text()).toStdString());
            }
        }
        QSqlQuery q(m_db);
        // The version is set inside the same transaction as the statements, so a failed step
        // leaves both the schema and user_version at the previous version.
        q.exec(QStringLiteral("PRAGMA user_version=%1").arg(v + 1));
        if (!m_db.commit()) {
            throw std::runtime_error("cannot commit a migration");
        }
        qCInfo(zelServer) << "schema migrated to version" << v + 1;
    }
}

// Statements are cached by SQL text for the life of the connection, and failures throw with that
// text. The returned query is shared: the next exec of the same SQL finishes and rebinds it, so
// callers must read its rows before running that statement again.
QSqlQuery& Database::exec(const char* sql, std::initializer_list<QVariant> values) {
    QString key = QString::fromLatin1(sql);
    auto it = m_queries.find(key);
    if (it == m_queries.end()) {
        auto q = std::make_shared<QSqlQuery>(m_db);
        if (!q->prepare(key)) {
            throw std::runtime_error(
                    ("prepare failed: " + q->lastError().text() + " in " + key).toStdString());
        }
        it = m_queries.insert(key, q);
    }
    QSqlQuery& q = *it.value();
    // Clears any rows left from the previous use before rebinding.
    q.finish();
    int i = 0;
    for (const QVariant& v : values) {
        // A null QString would be stored as NULL; text columns want "".
        if (v.typeId() == QMetaType::QString && v.toString().isNull()) {
            q.bindValue(i++, QString(QLatin1String("")));
        } else {
            q.bindValue(i++, v);
        }
    }
    if (!q.exec()) {
        throw std::runtime_error(
                ("query failed: " + q.lastError().text() + " in " + key).toStdString());
    }
    // lastInsertId and rowsAffected read from this query, so they must be called right after the
    // exec they refer to.
    m_last = &q;
    return q;
}

// Returns an invalid QVariant when the query has no row.
QVariant Database::scalar(const char* sql, std::initializer_list<QVariant> values) {
    QSqlQuery& q = exec(sql, values);
    QVariant v = q.next() ? q.value(0) : QVariant();
    q.finish();
    return v;
}

qint64 Database::lastInsertId() {
    return m_last ? m_last->lastInsertId().toLongLong() : 0;
}

int Database::rowsAffected() {
    return m_last ? m_last->numRowsAffected() : 0;
}

// Must be called before each modifying statement. Repeated calls in one turn reuse the open
// transaction and the single scheduled commit.
void Database::write() {
    if (!m_inTransaction) {
        if (!m_db.transaction()) {
            throw std::runtime_error("cannot begin a transaction");
        }
        m_inTransaction = true;
    }
    scheduleCommit();
}

// Works like exec but binds nothing and returns nothing. Failures are only logged, because Scope's
// destructor calls it and must not throw.
void Database::control(const char* sql) {
    // Every message opens and releases a unit: parsing these each time
    // showed up in the profile.
    QString key = QString::fromLatin1(sql);
    auto it = m_queries.find(key);
    if (it == m_queries.end()) {
        auto q = std::make_shared<QSqlQuery>(m_db);
        if (!q->prepare(key)) {
            qCCritical(zelServer) << "cannot prepare" << key << ":" << q->lastError().text();
            return;
        }
        it = m_queries.insert(key, q);
    }
    if (!it.value()->exec()) {
        qCCritical(zelServer) << key << "failed:" << it.value()->lastError().text();
    }
}

// write() comes first so the savepoint nests inside the batched transaction. The callback count
// marks which afterCommit entries belong to this unit.
Database::Scope::Scope(Database& db)
    : m_db(db) {
    m_db.write();
    m_callbacks = m_db.m_afterCommit.size();
    m_db.control("SAVEPOINT unit");
}

// Without commit(), this undoes everything since the savepoint. Every cached query is finished
// first so no statement is mid-step during the rollback. RELEASE then removes the savepoint and
// leaves the outer transaction open for later writes.
Database::Scope::~Scope() {
    if (m_done) {
        return;
    }
    for (auto& q : m_db.m_queries) {
        q->finish();
    }
    m_db.control("ROLLBACK TO unit");
    m_db.control("RELEASE unit");
    // Nothing of what was rolled back may be announced.
    if (m_db.m_afterCommit.size() > m_callbacks) {
        m_db.m_afterCommit.resize(m_callbacks);
    }
    // Every registered rollback handler runs each time a unit is undone.
    for (auto& fn : m_db.m_onRollback) {
        fn();
    }
}

// Releasing merges the unit into the outer transaction, which commitNow commits with the rest of
// the batch.
void Database::Scope::commit() {
    m_db.control("RELEASE unit");
    m_done = true;
}

// With no open transaction there is nothing to wait for, so fn runs at once.
void Database::afterCommit(std::function<void()> fn) {
    if (!m_inTransaction) {
        fn();
        return;
    }
    m_afterCommit.push_back(std::move(fn));
}

void Database::scheduleCommit() {
    if (m_commitScheduled) {
        return;
    }
    m_commitScheduled = true;
    // The timer holds only a weak reference to the alive flag, so a timer that fires after
    // destruction returns without touching this.
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, [this, alive] {
        if (alive.expired() || !*alive.lock()) {
            return;
        }
        commitNow();
    });
}

// A failed commit is logged, and the whole batch is rolled back, discarding every write since the
// last commit.
void Database::commitNow() {
    m_commitScheduled = false;
    if (m_inTransaction) {
        // Resets every cached statement so none still holds an open read when the transaction
        // ends.
        for (auto& q : m_queries) {
            q->finish();
        }
        if (!m_db.commit()) {
            qCCritical(zelServer) << "commit failed:" << m_db.lastError().text();
            m_db.rollback();
        }
        m_inTransaction = false;
    }
    // Callbacks are moved out before they run, so any that write or register new callbacks add to
    // a fresh list for the next commit.
    auto callbacks = std::move(m_afterCommit);
    m_afterCommit.clear();
    for (auto& fn : callbacks) {
        fn();
    }
}

} // namespace zel::server
