#pragma once

#include "Database.h"
#include "JsonUtil.h"
#include "ServerConfig.h"
#include "Snowflake.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

namespace zel::server {

// One RECV as one receiver sees it (the person channel is named after the peer).
struct RecvItem {
    std::uint64_t messageId = 0;
    std::uint32_t messageSeq = 0;
    QString clientMsgNo;
    QString fromUid;
    QString channelId;
    std::uint8_t channelType = 1;
    std::uint32_t timestamp = 0;
    std::uint8_t setting = 0;
    bool redDot = true;
    bool noPersist = false;
    bool syncOnce = false;
    QByteArray payload; // plain JSON; encrypted per connection when written
    // A stored message (not a command): it can be rebuilt from the history,
    // so an unacknowledged delivery of it is kept as a reference only.
    bool inHistory = false;
};

// What the business side needs from the messaging side.
class Delivery {
public:
    virtual ~Delivery() = default;
    // Sends to every online device of uid, except the connection `except` (the sender's).
    virtual void deliver(const QString& uid, const RecvItem& item, const void* except) = 0;
    virtual bool isOnline(const QString& uid) const = 0;
};

// Shared state of one server instance.
struct ServerContext {
    ServerConfig config;
    Database db;
    Snowflake ids{1};
    QString filesDir; // uploads and generated files
    QString wsAddr;   // ws://host:port handed to clients
    Delivery* delivery = nullptr;
    std::int64_t lastVersion = 0;

    static std::int64_t now() { return QDateTime::currentSecsSinceEpoch(); }
    static std::int64_t nowMs() { return QDateTime::currentMSecsSinceEpoch(); }
    // Strictly increasing change version shared by every syncable record.
    std::int64_t nextVersion();
    void loadVersion();
};

} // namespace zel::server
