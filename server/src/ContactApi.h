#pragma once

namespace zel::server {

class Services;

// Friends (incremental sync, remarks, deletion), friend applications and the
// red dot, and the personal blacklist.
class ContactApi {
public:
    static void install(Services& s);
};

} // namespace zel::server
