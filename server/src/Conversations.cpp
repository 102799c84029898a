/*
 * Keeps each user's conversation list, per-conversation extras and reminders in SQLite tables
 * through the shared database in ServerContext. Every write first calls db.write(), which joins
 * the batched transaction, and then runs one cached statement. Reads run a cached statement, copy
 * the rows into records and finish the query so the statement can be reused. Extras and reminders
 * get a new ctx.nextVersion() on each change, and the ...Since readers return rows above a
 * client's last seen version in ascending order, so a client can page forward by passing the
 * largest version it received.
 */
#include "Conversations.h"

#include "Messages.h"

#include <QSqlQuery>

namespace zel::server {

namespace {
// Binds 64-bit values as qlonglong so the SQLite driver stores them as integers; unsigned ids and
// sequence numbers are cast to signed before they get here.
QVariant ll(std::int64_t v) {
    return QVariant::fromValue<qlonglong>(v);
}
// The column order here must match the indexes readConversation reads, and the trailing space lets
// callers append a WHERE clause directly.
const char* kSelect = "SELECT uid, channel_id, channel_type, unread, timestamp, last_message_id, "
                      "deleted, offset_seq FROM conversations ";

// Expects a row already positioned by q.next() from a query built on kSelect.
ConversationRecord readConversation(QSqlQuery& q) {
    ConversationRecord c;
    c.uid = q.value(0).toString();
    c.channelId = q.value(1).toString();
    c.channelType = q.value(2).toInt();
    c.unread = q.value(3).toInt();
    c.timestamp = q.value(4).toLongLong();
    c.lastMessageId = static_cast<std::uint64_t>(q.value(5).toLongLong());
    c.deleted = q.value(6).toInt();
    c.offsetSeq = static_cast<std::uint32_t>(q.value(7).toLongLong());
    return c;
}

// No uid column is selected, so ConversationExtraRecord carries only the channel fields; callers
// filter by uid in the WHERE clause they append.
const char* kExtraSelect = "SELECT channel_id, channel_type, browse_to, keep_message_seq, "
                           "keep_offset_y, draft, version FROM conversation_extras ";

ConversationExtraRecord readExtra(QSqlQuery& q) {
    ConversationExtraRecord e;
    e.channelId = q.value(0).toString();
    e.channelType = q.value(1).toInt();
    e.browseTo = q.value(2).toLongLong();
    e.keepMessageSeq = q.value(3).toLongLong();
    e.keepOffsetY = q.value(4).toLongLong();
    e.draft = q.value(5).toString();
    e.version = q.value(6).toLongLong();
    return e;
}
} // namespace

Conversations::Conversations(ServerContext& ctx)
    : m_ctx(ctx) {}

// Upserts the conversation row. A new row starts with unread 1 or 0. An existing row adds that
// amount to its unread, takes the message's timestamp and id, and clears deleted, so a removed
// conversation reappears. Example: unread 3 with countsUnread true becomes 4; with countsUnread
// false it stays 3, but the conversation still moves to this message's timestamp.
void Conversations::touch(const QString& uid, const QString& channelId, int channelType,
                          const MessageRecord& m, bool countsUnread) {
    m_ctx.db.write();
    m_ctx.db.exec("INSERT INTO conversations(uid, channel_id, channel_type, unread, timestamp, "
                  "last_message_id, deleted) VALUES(?,?,?,?,?,?,0) ON CONFLICT(uid, channel_id, "
                  "channel_type) DO UPDATE SET unread=unread+excluded.unread, "
                  "timestamp=excluded.timestamp, last_message_id=excluded.last_message_id, "
                  "deleted=0",
                  {uid, channelId, channelType, countsUnread ? 1 : 0, ll(m.timestamp),
                   ll(static_cast<std::int64_t>(m.messageId))});
}

void Conversations::touchAll(const QStringList& uids, const QString& channelId, int channelType,
                             const MessageRecord& m, bool countsUnread) {
    // One statement for the whole group instead of one per member: the
    // members travel as one JSON array, and the cost no longer grows with
    // bound values per member.
    Json list = Json::array();
    // json_each expands this array into one row per member; with an empty list the SELECT yields
    // no rows and nothing is inserted.
    for (const QString& uid : uids) {
        list.push_back(uid.toStdString());
    }
    m_ctx.db.write();
    // CASE gives the sender 0 and everyone else the unread increment. For uids a, b, c, a message
    // from a with countsUnread adds 0 for a and 1 for b and c. SQLite requires a WHERE clause on
    // an INSERT ... SELECT that carries ON CONFLICT, so the parser does not read ON as a join
    // constraint; WHERE true satisfies that.
    m_ctx.db.exec("INSERT INTO conversations(uid, channel_id, channel_type, unread, timestamp, "
                  "last_message_id, deleted) SELECT value, ?, ?, CASE WHEN value<>? THEN ? "
                  "ELSE 0 END, ?, ?, 0 FROM json_each(?) WHERE true ON CONFLICT(uid, "
                  "channel_id, channel_type) DO UPDATE SET unread=unread+excluded.unread, "
                  "timestamp=excluded.timestamp, last_message_id=excluded.last_message_id, "
                  "deleted=0",
                  {channelId, channelType, m.fromUid, countsUnread ? 1 : 0, ll(m.timestamp),
                   ll(static_cast<std::int64_t>(m.messageId)),
                   QString::fromUtf8(json::dump(list))});
}

// Hidden (deleted) rows are left out, and the most recent activity comes first.
std::vector<ConversationRecord> Conversations::list(const QString& uid) {
    std::vector<ConversationRecord> out;
    QSqlQuery& q = m_ctx.db.exec(
            (std::string(kSelect) + "WHERE uid=? AND deleted=0 ORDER BY timestamp DESC").c_str(),
            {uid});
    while (q.next()) {
        out.push_back(readConversation(q));
    }
    q.finish();
    return out;
}

// Unlike list, this returns the row even when it is marked deleted, so callers can still see its
// offset and flag.
std::optional<ConversationRecord> Conversations::find(const QString& uid, const QString& channelId,
                                                      int channelType) {
    QSqlQuery& q = m_ctx.db.exec(
            (std::string(kSelect) + "WHERE uid=? AND channel_id=? AND channel_type=?").c_str(),
            {uid, channelId, channelType});
    if (!q.next()) {
        return std::nullopt;
    }
    ConversationRecord c = readConversation(q);
    q.finish();
    return c;
}

// Negative counts are stored as 0. When no row exists, nothing is created.
void Conversations::setUnread(const QString& uid, const QString& channelId, int channelType,
                              int unread) {
    m_ctx.db.write();
    m_ctx.db.exec("UPDATE conversations SET unread=? WHERE uid=? AND channel_id=? AND "
                  "channel_type=?",
                  {std::max(0, unread), uid, channelId, channelType});
}

// This is a soft delete: the row and its offset_seq are kept. The deleted=0 condition makes a
// second call change nothing and return false.
bool Conversations::remove(const QString& uid, const QString& channelId, int channelType) {
    m_ctx.db.write();
    m_ctx.db.exec("UPDATE conversations SET deleted=1, unread=0 WHERE uid=? AND channel_id=? AND "
                  "channel_type=? AND deleted=0",
                  {uid, channelId, channelType});
    return m_ctx.db.rowsAffected() > 0;
}

// A conversation cleared before any row exists is created hidden (deleted=1), so it does not show
// in list until touch revives it. On an existing row the offset only moves forward, unread is
// reset, and deleted is left as it is. Example: offset 10 with seq 7 stays 10; with seq 12 it
// becomes 12.
void Conversations::setOffset(const QString& uid, const QString& channelId, int channelType,
                              std::uint32_t seq) {
    m_ctx.db.write();
    m_ctx.db.exec("INSERT INTO conversations(uid, channel_id, channel_type, offset_seq, deleted) "
                  "VALUES(?,?,?,?,1) ON CONFLICT(uid, channel_id, channel_type) DO UPDATE SET "
                  "offset_seq=max(offset_seq, excluded.offset_seq), unread=0",
                  {uid, channelId, channelType, ll(seq)});
}

// A missing row yields a null scalar, which converts to 0.
std::uint32_t Conversations::offset(const QString& uid, const QString& channelId, int channelType) {
    return static_cast<std::uint32_t>(
            m_ctx.db.scalar("SELECT offset_seq FROM conversations WHERE uid=? AND channel_id=? "
                            "AND channel_type=?",
                            {uid, channelId, channelType})
                    .toLongLong());
}

std::optional<ConversationExtraRecord>
Conversations::extra(const QString& uid, const QString& channelId, int channelType) {
    QSqlQuery& q = m_ctx.db.exec(
            (std::string(kExtraSelect) + "WHERE uid=? AND channel_id=? AND channel_type=?").c_str(),
            {uid, channelId, channelType});
    if (!q.next()) {
        return std::nullopt;
    }
    auto e = readExtra(q);
    q.finish();
    return e;
}

// The caller's version is replaced with a fresh one, and every field overwrites the stored row, so
// callers must pass the whole state and not only the field that changed.
void Conversations::updateExtra(const QString& uid, ConversationExtraRecord e) {
    e.version = m_ctx.nextVersion();
    m_ctx.db.write();
    m_ctx.db.exec("INSERT INTO conversation_extras(uid, channel_id, channel_type, browse_to, "
                  "keep_message_seq, keep_offset_y, draft, version) VALUES(?,?,?,?,?,?,?,?) "
                  "ON CONFLICT(uid, channel_id, channel_type) DO UPDATE SET "
                  "browse_to=excluded.browse_to, keep_message_seq=excluded.keep_message_seq, "
                  "keep_offset_y=excluded.keep_offset_y, draft=excluded.draft, "
                  "version=excluded.version",
                  {uid, e.channelId, e.channelType, ll(e.browseTo), ll(e.keepMessageSeq),
                   ll(e.keepOffsetY), e.draft, ll(e.version)});
}

std::vector<ConversationExtraRecord> Conversations::extrasSince(const QString& uid,
                                                                std::int64_t version) {
    std::vector<ConversationExtraRecord> out;
    // Returns at most 1000 rows per call, in version order; the client asks again from the last
    // version returned to get the rest.
    QSqlQuery& q = m_ctx.db.exec(
            (std::string(kExtraSelect) + "WHERE uid=? AND version>? ORDER BY version LIMIT 1000")
                    .c_str(),
            {uid, ll(version)});
    while (q.next()) {
        out.push_back(readExtra(q));
    }
    q.finish();
    return out;
}

// The reminder is stored as not done. Its id comes from the table's autoincrement and is not read
// back into r.
void Conversations::addReminder(ReminderRecord r) {
    r.version = m_ctx.nextVersion();
    m_ctx.db.write();
    m_ctx.db.exec("INSERT INTO reminders(uid, channel_id, channel_type, message_id, message_seq, "
                  "reminder_type, text, data, is_locate, version, done) "
                  "VALUES(?,?,?,?,?,?,?,?,?,?,0)",
                  {r.uid, r.channelId, r.channelType, ll(static_cast<std::int64_t>(r.messageId)),
                   ll(r.messageSeq), r.reminderType, r.text, r.data, r.isLocate, ll(r.version)});
}

std::vector<ReminderRecord> Conversations::remindersSince(const QString& uid, std::int64_t version,
                                                          const QStringList& channelIds,
                                                          int limit) {
    std::vector<ReminderRecord> out;
    // The SQL has no LIMIT because the channel filter runs after the rows are read; the loop stops
    // once `limit` rows have been kept.
    QSqlQuery& q = m_ctx.db.exec(
            "SELECT id, uid, channel_id, channel_type, message_id, message_seq, reminder_type, "
            "text, data, is_locate, version, done FROM reminders WHERE uid=? AND version>? "
            "ORDER BY version",
            {uid, ll(version)});
    // limit counts only kept rows. With limit 2 and group reminders for channels that were not
    // asked for in between, reading continues past them until two rows are kept or the rows run
    // out. A limit of 0 or less returns nothing.
    while (q.next() && static_cast<int>(out.size()) < limit) {
        ReminderRecord r;
        r.id = q.value(0).toLongLong();
        r.uid = q.value(1).toString();
        r.channelId = q.value(2).toString();
        r.channelType = q.value(3).toInt();
        r.messageId = static_cast<std::uint64_t>(q.value(4).toLongLong());
        r.messageSeq = static_cast<std::uint32_t>(q.value(5).toLongLong());
        r.reminderType = q.value(6).toInt();
        r.text = q.value(7).toString();
        r.data = q.value(8).toString();
        r.isLocate = q.value(9).toInt();
        r.version = q.value(10).toLongLong();
        r.done = q.value(11).toInt();
        // Person-channel reminders always pass; group ones when the group is asked for.
        if (r.channelType == 2 && !channelIds.isEmpty() && !channelIds.contains(r.channelId)) {
            continue;
        }
        out.push_back(r);
    }
    q.finish();
    return out;
}

int Conversations::markRemindersDone(const QString& uid, const std::vector<std::int64_t>& ids) {
    int n = 0;
    for (auto id : ids) {
        m_ctx.db.write();
        // Each reminder marked done gets a new version, so remindersSince reports the change. The
        // uid and done=0 conditions make ids of other users, or reminders already done, count 0.
        m_ctx.db.exec("UPDATE reminders SET done=1, version=? WHERE id=? AND uid=? AND done=0",
                      {ll(m_ctx.nextVersion()), ll(id), uid});
        n += m_ctx.db.rowsAffected();
    }
    return n;
}

} // namespace zel::server
