#pragma once

#include <QStringList>

namespace zel::server {

// `zelchat-server phone-scan`: plays the phone that scans a login QR code and
// confirms it, as the given user.
class PhoneScan {
public:
    static int run(const QStringList& args);
};

} // namespace zel::server
