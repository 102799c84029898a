/*
 * Keeps chat history in SQL through m_ctx.db. Messages are rows keyed by message id, each with a
 * per-channel sequence, and the channels table holds every channel's max_seq. message_extras
 * stores revoke, read-count and edit state, stamped with a version from ctx.nextVersion.
 * message_reads and message_deletes record per-user reads and deletions. A person channel is
 * stored once under personKey of both uids and shown to each viewer by viewChannelId. m_maxSeq
 * caches max_seq per "type:key" and is emptied on database rollback, so it cannot outrun
 * rolled-back rows.
 */
#include "Messages.h"

#include <QSqlQuery>

namespace zel::server {

namespace {
// ll and id bind 64-bit values as qlonglong. id stores a uint64 id above INT64_MAX as its signed
// bit pattern, and the reverse casts in readMessage and readExtra restore it.
QVariant ll(std::int64_t v) {
    return QVariant::fromValue<qlonglong>(v);
}
QVariant id(std::uint64_t v) {
    return QVariant::fromValue<qlonglong>(static_cast<qint64>(v));
}

// The column order here must match the value indices in readMessage, as kExtraSelect must match
// readExtra.
const char* kSelect = "SELECT message_id, message_seq, client_msg_no, from_uid, channel_id, "
                      "channel_type, timestamp, setting, red_dot, payload FROM messages ";

MessageRecord readMessage(QSqlQuery& q) {
    MessageRecord m;
    m.messageId = static_cast<std::uint64_t>(q.value(0).toLongLong());
    m.seq = static_cast<std::uint32_t>(q.value(1).toLongLong());
    m.clientMsgNo = q.value(2).toString();
    m.fromUid = q.value(3).toString();
    m.channelKey = q.value(4).toString();
    m.channelType = q.value(5).toInt();
    m.timestamp = q.value(6).toLongLong();
    m.setting = q.value(7).toInt();
    m.redDot = q.value(8).toInt();
    m.payload = q.value(9).toByteArray();
    return m;
}

ExtraRecord readExtra(QSqlQuery& q) {
    ExtraRecord e;
    e.messageId = static_cast<std::uint64_t>(q.value(0).toLongLong());
    e.seq = static_cast<std::uint32_t>(q.value(1).toLongLong());
    e.revoke = q.value(2).toInt();
    e.revoker = q.value(3).toString();
    e.readedCount = q.value(4).toInt();
    e.contentEdit = q.value(5).toByteArray();
    e.editedAt = q.value(6).toLongLong();
    e.extraVersion = q.value(7).toLongLong();
    return e;
}

const char* kExtraSelect = "SELECT message_id, message_seq, revoke, revoker, readed_count, "
                           "content_edit, edited_at, extra_version FROM message_extras ";
} // namespace

Messages::Messages(ServerContext& ctx)
    : m_ctx(ctx) {
    // Sequences handed out inside a rolled-back transaction were never stored, so the cache is
    // rebuilt from the database.
    m_ctx.db.onRollback([this] { m_maxSeq.clear(); });
}

QString Messages::personKey(const QString& a, const QString& b) {
    // Sorting the two uids makes the key the same from both sides: ("bob","alice") and
    // ("alice","bob") both give "alice@bob".
    return a < b ? a + '@' + b : b + '@' + a;
}

// For type 1 key "alice@bob", viewer alice gets "bob" and any other viewer gets "alice". The split
// is at the first '@', and a key without one is returned as is.
QString Messages::viewChannelId(const QString& key, int type, const QString& viewer) {
    if (type != 1) {
        return key;
    }
    int at = key.indexOf('@');
    if (at < 0) {
        return key;
    }
    QString a = key.left(at);
    QString b = key.mid(at + 1);
    return a == viewer ? b : a;
}

QString Messages::storageKey(const QString& viewer, const QString& channelId, int type) {
    return type == 1 ? personKey(viewer, channelId) : channelId;
}

std::uint32_t Messages::maxSeq(const QString& key, int type) {
    QString k = QString::number(type) + ':' + key;
    auto it = m_maxSeq.constFind(k);
    if (it != m_maxSeq.constEnd()) {
        return it.value();
    }
    // On a cache miss the stored max_seq is read. A channel with no row gives an invalid value
    // that converts to 0, so its first message gets sequence 1.
    auto v = static_cast<std::uint32_t>(
            m_ctx.db.scalar("SELECT max_seq FROM channels WHERE channel_id=? AND channel_type=?",
                            {key, type})
                    .toLongLong());
    m_maxSeq.insert(k, v);
    return v;
}

MessageRecord Messages::store(const QString& fromUid, const QString& key, int type,
                              const QString& clientMsgNo, int setting, int redDot,
                              const QByteArray& payload, bool& duplicate) {
    duplicate = false;
    // An empty clientMsgNo skips the duplicate check, so such messages are always stored anew.
    if (!clientMsgNo.isEmpty()) {
        // Asked for every message and almost never found: one column keeps
        // it cheap; the rare repeat reads the whole row afterwards.
        QVariant stored = m_ctx.db.scalar("SELECT message_id FROM messages WHERE from_uid=? AND "
                                          "client_msg_no=? AND channel_id=? AND channel_type=?",
                                          {fromUid, clientMsgNo, key, type});
        if (stored.isValid()) {
            // If the row cannot be read back, the message is stored as new instead.
            if (auto m = find(static_cast<std::uint64_t>(stored.toLongLong()))) {
                duplicate = true;
                return *m;
            }
        }
    }
    MessageRecord m;
    m.messageId = m_ctx.ids.next();
    // The next sequence is the channel's maximum plus one: a maximum of 41 gives 42. The channels
    // row and the cache are raised to 42 after the insert.
    m.seq = maxSeq(key, type) + 1;
    m.clientMsgNo = clientMsgNo;
    m.fromUid = fromUid;
    m.channelKey = key;
    m.channelType = type;
    m.timestamp = m_ctx.now();
    m.setting = setting;
    m.redDot = redDot;
    m.payload = payload;
    // Each write here, and in saveExtra, markRead and deleteFor, is preceded by db.write().
    m_ctx.db.write();
    m_ctx.db.exec("INSERT INTO messages(message_id, channel_id, channel_type, message_seq, "
                  "client_msg_no, from_uid, timestamp, setting, red_dot, payload) "
                  "VALUES(?,?,?,?,?,?,?,?,?,?)",
                  {id(m.messageId), key, type, ll(m.seq), clientMsgNo, fromUid, ll(m.timestamp),
                   setting, redDot, payload});
    m_ctx.db.exec("INSERT INTO channels(channel_id, channel_type, max_seq) VALUES(?,?,?) "
                  "ON CONFLICT(channel_id, channel_type) DO UPDATE SET max_seq=excluded.max_seq",
                  {key, type, ll(m.seq)});
    m_maxSeq.insert(QString::number(type) + ':' + key, m.seq);
    return m;
}

std::optional<MessageRecord> Messages::find(std::uint64_t messageId) {
    QSqlQuery& q =
            m_ctx.db.exec((std::string(kSelect) + "WHERE message_id=?").c_str(), {id(messageId)});
    if (!q.next()) {
        return std::nullopt;
    }
    MessageRecord m = readMessage(q);
    // Only one row is read, so the result set is finished explicitly.
    q.finish();
    return m;
}

// Runs one query per id, keeps the order of ids and skips ids with no message.
std::vector<MessageRecord> Messages::findMany(const std::vector<std::uint64_t>& ids) {
    std::vector<MessageRecord> out;
    for (auto i : ids) {
        if (auto m = find(i)) {
            out.push_back(*m);
        }
    }
    return out;
}

std::vector<MessageRecord> Messages::page(const QString& key, int type, std::uint32_t start,
                                          std::uint32_t end, int limit,
                                          std::optional<PullMode> mode, std::uint32_t floorSeq) {
    std::vector<MessageRecord> out;
    if (limit <= 0) {
        return out;
    }
    // Messages are chosen in the inclusive range [lo, hi]; lo starts just above floorSeq, so the
    // cleared range never appears. An unset mode is handled as Down.
    std::int64_t lo = floorSeq + 1;
    std::int64_t hi = INT64_MAX;
    bool ascending = false;
    // Up: from max(floorSeq+1, start) up to end, or without an upper bound when end is 0, read
    // oldest first.
    if (mode == PullMode::Up) {
        lo = std::max<std::int64_t>(lo, start);
        if (end > 0) {
            hi = end;
        }
        ascending = true;
    } else {
        // Down: from start down, or from the newest when start is 0, never below end. With start
        // 100, end 0, limit 20 and floorSeq 0, sequences 100 to 81 are read newest first.
        if (start > 0) {
            hi = start;
        }
        if (end > 0) {
            lo = std::max<std::int64_t>(lo, end);
        }
    }
    QSqlQuery& q = m_ctx.db.exec(
            ascending ? (std::string(kSelect) +
                         "WHERE channel_id=? AND channel_type=? AND message_seq>=? AND "
                         "message_seq<=? ORDER BY message_seq ASC LIMIT ?")
                                .c_str()
                      : (std::string(kSelect) +
                         "WHERE channel_id=? AND channel_type=? AND message_seq>=? AND "
                         "message_seq<=? ORDER BY message_seq DESC LIMIT ?")
                                .c_str(),
            {key, type, ll(lo), ll(hi), limit});
    while (q.next()) {
        out.push_back(readMessage(q));
    }
    q.finish();
    if (!ascending) {
        // The reverse turns that into 81..100, so every page comes back ascending.
        std::reverse(out.begin(), out.end());
    }
    return out;
}

std::optional<ExtraRecord> Messages::extra(std::uint64_t messageId) {
    QSqlQuery& q = m_ctx.db.exec((std::string(kExtraSelect) + "WHERE message_id=?").c_str(),
                                 {id(messageId)});
    if (!q.next()) {
        return std::nullopt;
    }
    ExtraRecord e = readExtra(q);
    q.finish();
    return e;
}

std::vector<ExtraRecord> Messages::extrasSince(const QString& key, int type, std::int64_t version,
                                               int limit) {
    std::vector<ExtraRecord> out;
    // Only extras changed after the given version come back, lowest version first, so the highest
    // version already seen picks up later changes.
    QSqlQuery& q = m_ctx.db.exec((std::string(kExtraSelect) +
                                  "WHERE channel_id=? AND channel_type=? AND "
                                  "extra_version>? ORDER BY extra_version LIMIT ?")
                                         .c_str(),
                                 {key, type, ll(version), limit});
    while (q.next()) {
        out.push_back(readExtra(q));
    }
    q.finish();
    return out;
}

// Returns the stored extra, or a default one carrying the message id and seq; nothing is written
// until saveExtra.
ExtraRecord Messages::ensureExtra(const MessageRecord& m) {
    if (auto e = extra(m.messageId)) {
        return *e;
    }
    ExtraRecord e;
    e.messageId = m.messageId;
    e.seq = m.seq;
    return e;
}

void Messages::saveExtra(const QString& key, int type, ExtraRecord& e) {
    // Every save takes a fresh version, so extrasSince reports the change. The upsert on
    // message_id replaces all stored fields.
    e.extraVersion = m_ctx.nextVersion();
    m_ctx.db.write();
    // A null contentEdit is bound as a typed SQL NULL, so content_edit stays NULL rather than
    // becoming an empty blob.
    m_ctx.db.exec("INSERT INTO message_extras(message_id, channel_id, channel_type, message_seq, "
                  "revoke, revoker, readed_count, content_edit, edited_at, extra_version) "
                  "VALUES(?,?,?,?,?,?,?,?,?,?) ON CONFLICT(message_id) DO UPDATE SET "
                  "revoke=excluded.revoke, revoker=excluded.revoker, "
                  "readed_count=excluded.readed_count, content_edit=excluded.content_edit, "
                  "edited_at=excluded.edited_at, extra_version=excluded.extra_version",
                  {id(e.messageId), key, type, ll(e.seq), e.revoke, e.revoker, e.readedCount,
                   e.contentEdit.isNull() ? QVariant(QMetaType(QMetaType::QByteArray))
                                          : QVariant(e.contentEdit),
                   ll(e.editedAt), ll(e.extraVersion)});
}

void Messages::revoke(const MessageRecord& m, const QString& revoker) {
    ExtraRecord e = ensureExtra(m);
    e.revoke = 1;
    e.revoker = revoker;
    saveExtra(m.channelKey, m.channelType, e);
}

std::vector<MessageRecord> Messages::markRead(const QString& uid,
                                              const std::vector<MessageRecord>& messages) {
    std::vector<MessageRecord> newly;
    for (const auto& m : messages) {
        // A sender's own messages are never counted as read by the sender.
        if (m.fromUid == uid) {
            continue;
        }
        m_ctx.db.write();
        // A repeat read by the same uid is ignored and affects no rows, so readedCount rises only
        // once per reader. Marking one message twice returns it only the first time.
        m_ctx.db.exec("INSERT OR IGNORE INTO message_reads(message_id, uid, readed_at) "
                      "VALUES(?,?,?)",
                      {id(m.messageId), uid, ll(m_ctx.nowMs())});
        if (m_ctx.db.rowsAffected() <= 0) {
            continue;
        }
        ExtraRecord e = ensureExtra(m);
        e.readedCount += 1;
        saveExtra(m.channelKey, m.channelType, e);
        newly.push_back(m);
    }
    return newly;
}

std::optional<std::int64_t> Messages::readAt(const QString& uid, std::uint64_t messageId) {
    QVariant v = m_ctx.db.scalar("SELECT readed_at FROM message_reads WHERE message_id=? AND uid=?",
                                 {id(messageId), uid});
    // No row means uid has not read the message.
    if (!v.isValid()) {
        return std::nullopt;
    }
    return v.toLongLong();
}

void Messages::deleteFor(const QString& uid, std::uint64_t messageId) {
    m_ctx.db.write();
    // Deleting the same message twice leaves a single row.
    m_ctx.db.exec("INSERT OR IGNORE INTO message_deletes(uid, message_id) VALUES(?,?)",
                  {uid, id(messageId)});
}

QSet<std::uint64_t> Messages::deletedAmong(const QString& uid,
                                           const std::vector<MessageRecord>& page) {
    QSet<std::uint64_t> out;
    // Runs one lookup per message; the result holds the ids uid has deleted from this page.
    for (const auto& m : page) {
        if (m_ctx.db.scalar("SELECT 1 FROM message_deletes WHERE uid=? AND message_id=?",
                            {uid, id(m.messageId)})
                    .isValid()) {
            out.insert(m.messageId);
        }
    }
    return out;
}

} // namespace zel::server
