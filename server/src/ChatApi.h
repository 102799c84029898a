#pragma once

namespace zel::server {

class Services;

// Conversations (sync, extras, unread, delete), message history and extras,
// read reports, revoke, delete, clear, reminders.
class ChatApi {
public:
    static void install(Services& s);
};

} // namespace zel::server
