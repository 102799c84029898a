#pragma once

namespace zel::server {

class Services;

// Groups: creation, members and their versions, roles, settings, name and
// notice, avatar, QR code, group blacklist, managers, exit and transfer.
class GroupApi {
public:
    static void install(Services& s);
};

} // namespace zel::server
