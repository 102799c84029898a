#pragma once

#include "ServerContext.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zel::server {

struct MessageRecord;

struct ConversationRecord {
    QString uid;
    QString channelId; // as the user names it
    int channelType = 0;
    int unread = 0;
    std::int64_t timestamp = 0;
    std::uint64_t lastMessageId = 0;
    int deleted = 0;
    std::uint32_t offsetSeq = 0;
};

struct ConversationExtraRecord {
    QString channelId;
    int channelType = 0;
    std::int64_t browseTo = 0;
    std::int64_t keepMessageSeq = 0;
    std::int64_t keepOffsetY = 0;
    QString draft;
    std::int64_t version = 0;
};

struct ReminderRecord {
    std::int64_t id = 0;
    QString uid;
    QString channelId;
    int channelType = 0;
    std::uint64_t messageId = 0;
    std::uint32_t messageSeq = 0;
    int reminderType = 1;
    QString text;
    QString data; // JSON text
    int isLocate = 1;
    std::int64_t version = 0;
    int done = 0;
};

// Each user's conversation list with unread counts, cleared ranges, extras
// (reading position, draft) and reminders.
class Conversations {
public:
    explicit Conversations(ServerContext& ctx);

    // A message reached `uid` in channel `channelId` (the user's name for it).
    void touch(const QString& uid, const QString& channelId, int channelType,
               const MessageRecord& m, bool countsUnread);
    // The same for every member of a channel all of whom name it `channelId`
    // (a group); it counts as unread for everyone but the sender when
    // `countsUnread`.
    void touchAll(const QStringList& uids, const QString& channelId, int channelType,
                  const MessageRecord& m, bool countsUnread);
    std::vector<ConversationRecord> list(const QString& uid);
    std::optional<ConversationRecord> find(const QString& uid, const QString& channelId,
                                           int channelType);
    void setUnread(const QString& uid, const QString& channelId, int channelType, int unread);
    bool remove(const QString& uid, const QString& channelId, int channelType);
    void setOffset(const QString& uid, const QString& channelId, int channelType,
                   std::uint32_t seq);
    std::uint32_t offset(const QString& uid, const QString& channelId, int channelType);

    std::optional<ConversationExtraRecord> extra(const QString& uid, const QString& channelId,
                                                 int channelType);
    void updateExtra(const QString& uid, ConversationExtraRecord e);
    std::vector<ConversationExtraRecord> extrasSince(const QString& uid, std::int64_t version);

    void addReminder(ReminderRecord r);
    std::vector<ReminderRecord> remindersSince(const QString& uid, std::int64_t version,
                                               const QStringList& channelIds, int limit);
    int markRemindersDone(const QString& uid, const std::vector<std::int64_t>& ids);

private:
    ServerContext& m_ctx;
};

} // namespace zel::server
