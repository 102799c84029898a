#include "ServerContext.h"

namespace zel::server {

void ServerContext::loadVersion() {
    lastVersion = db.scalar("SELECT value FROM counters WHERE name='version'").toLongLong();
}

std::int64_t ServerContext::nextVersion() {
    // Time based, so versions also grow across a lost counter write.
    lastVersion = std::max(lastVersion + 1, nowMs());
    db.write();
    db.exec("INSERT INTO counters(name, value) VALUES('version', ?) "
            "ON CONFLICT(name) DO UPDATE SET value=excluded.value",
            {QVariant::fromValue<qlonglong>(lastVersion)});
    return lastVersion;
}

} // namespace zel::server
