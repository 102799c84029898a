#pragma once

#include "ServerContext.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace zel::server {

struct MessageRecord {
    std::uint64_t messageId = 0;
    std::uint32_t seq = 0;
    QString clientMsgNo;
    QString fromUid;
    QString channelKey; // group number, or the two uids of a person channel (see personKey)
    int channelType = 0;
    std::int64_t timestamp = 0;
    int setting = 0;
    int redDot = 1;
    QByteArray payload;
};

struct ExtraRecord {
    std::uint64_t messageId = 0;
    std::uint32_t seq = 0;
    int revoke = 0;
    QString revoker;
    int readedCount = 0;
    QByteArray contentEdit;
    std::int64_t editedAt = 0;
    std::int64_t extraVersion = 0;
};

enum class PullMode { Down = 0, Up = 1 };

// Message history per channel: sequence numbers, extras (revoke, read
// counts, edits), per-user deletion.
class Messages {
public:
    explicit Messages(ServerContext& ctx);

    // Storage key of the person channel between two users, the same from both sides.
    static QString personKey(const QString& a, const QString& b);
    // The channel id `viewer` uses for a stored channel: the peer for a person channel.
    static QString viewChannelId(const QString& channelKey, int channelType, const QString& viewer);
    static QString storageKey(const QString& viewer, const QString& channelId, int channelType);

    // Stores a message with the next sequence of its channel. A repeat of the
    // same sender's client_msg_no in that channel returns the stored message.
    MessageRecord store(const QString& fromUid, const QString& channelKey, int channelType,
                        const QString& clientMsgNo, int setting, int redDot,
                        const QByteArray& payload, bool& duplicate);
    std::optional<MessageRecord> find(std::uint64_t messageId);
    std::vector<MessageRecord> findMany(const std::vector<std::uint64_t>& ids);
    // A page of a channel. Down: at most `limit` messages at or below start
    // (the newest when start is 0), Up: from start upwards; always ascending.
    // Messages at or below `floorSeq` (a cleared range) are left out.
    std::vector<MessageRecord> page(const QString& channelKey, int channelType, std::uint32_t start,
                                    std::uint32_t end, int limit, std::optional<PullMode> mode,
                                    std::uint32_t floorSeq);
    std::uint32_t maxSeq(const QString& channelKey, int channelType);

    std::optional<ExtraRecord> extra(std::uint64_t messageId);
    std::vector<ExtraRecord> extrasSince(const QString& channelKey, int channelType,
                                         std::int64_t version, int limit);
    void revoke(const MessageRecord& m, const QString& revoker);
    // Marks messages read by uid; returns those newly read.
    std::vector<MessageRecord> markRead(const QString& uid,
                                        const std::vector<MessageRecord>& messages);
    std::optional<std::int64_t> readAt(const QString& uid, std::uint64_t messageId);
    void deleteFor(const QString& uid, std::uint64_t messageId);
    QSet<std::uint64_t> deletedAmong(const QString& uid, const std::vector<MessageRecord>& page);

private:
    ExtraRecord ensureExtra(const MessageRecord& m);
    void saveExtra(const QString& channelKey, int channelType, ExtraRecord& e);

    ServerContext& m_ctx;
    QHash<QString, std::uint32_t> m_maxSeq;
};

} // namespace zel::server
