#pragma once

#include "sdk/Result.h"
#include "sdk/model/Channel.h"
#include <functional>

namespace zel {

class ChannelDataSource;
class Toaster;

// The on/off switches of the channel settings: one setting request each.
// Never fails towards its caller: a failure is shown as an error toast and
// the completion still runs (successfully).
class ChannelSettingManager {
public:
    ChannelSettingManager(ChannelDataSource& source, std::function<Toaster*()> toaster);

    void mute(bool on, const Channel& channel, Completion<void> done = {});
    void top(bool on, const Channel& channel, Completion<void> done = {});
    void save(bool on, const Channel& channel, Completion<void> done = {});
    void invite(bool on, const Channel& channel, Completion<void> done = {});
    void receipt(bool on, const Channel& channel, Completion<void> done = {});
    void forbidden(bool on, const Channel& channel, Completion<void> done = {});
    void forbiddenAddFriend(bool on, const Channel& channel, Completion<void> done = {});

private:
    void setting(const char* key, bool on, const Channel& channel, Completion<void> done);

    ChannelDataSource& m_source;
    std::function<Toaster*()> m_toaster;
};

} // namespace zel
