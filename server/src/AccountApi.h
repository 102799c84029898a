#pragma once

namespace zel::server {

class Services;

// Login (phone and password, QR code with the phone side), registration,
// the messaging address, the own profile and avatars, user search and QR
// codes, application configuration, version and update manifest.
class AccountApi {
public:
    static void install(Services& s);
};

} // namespace zel::server
