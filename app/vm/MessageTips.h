#pragma once

#include "sdk/model/Message.h"

#include <QString>

namespace zel {

class ZelApp;

// The one-line texts that stand in for a message whose content is not shown:
// the revoke notice and the burn-after-reading notice. The message cells and
// the conversation list's last-message line use the same texts.
class MessageTips {
public:
    // Who revoked what, from the viewer's side ("你" is the viewer). A name
    // that is not cached reads "--" and is requested; the caller redraws when
    // the channel information arrives.
    static QString revokeTip(ZelApp& app, const Message& message);

    // The same notice for every burn-after-reading message.
    static QString flameTip(const Message& message);

    // The content's raw JSON has "flame" equal to 1.
    static bool isFlame(const Message& message);
};

} // namespace zel
