/*
 * Turns each on/off switch into a one-key settings body sent through the channel data source's
 * updateSetting. The seven public methods differ only in the key they hand to setting, which
 * builds the body, sends it and handles the reply. The toaster getter is called only when a reply
 * fails, so whatever toaster it returns at that moment is the one used.
 */
#include "app/datasource/ChannelSettingManager.h"

#include "app/core/UiSeams.h"
#include "app/datasource/ChannelDataSource.h"

namespace zel {

ChannelSettingManager::ChannelSettingManager(ChannelDataSource& source,
                                             std::function<Toaster*()> toaster)
    : m_source(source)
    , m_toaster(std::move(toaster)) {}

void ChannelSettingManager::setting(const char* key, bool on, const Channel& channel,
                                    Completion<void> done) {
    // The body holds exactly one key. For example, mute(true, ...) sends {"mute": 1}, and a false
    // switch sends 0 rather than leaving the key out.
    Json body = Json::object();
    body[key] = on ? 1 : 0;
    m_source.updateSetting(body, channel,
                           [toaster = m_toaster, done = std::move(done)](APIResult<Json> result) {
                               if (!result) {
                                   // When the getter is empty, or returns null, the error is
                                   // dropped without a toast.
                                   if (Toaster* t = toaster ? toaster() : nullptr) {
                                       t->error(result.apiError()->msg);
                                   }
                               }
                               // Runs on both paths with an empty success value, so callers cannot
                               // tell from it whether the setting was stored.
                               complete<void>(done, Result<void>());
                           });
}

void ChannelSettingManager::mute(bool on, const Channel& channel, Completion<void> done) {
    setting("mute", on, channel, std::move(done));
}

void ChannelSettingManager::top(bool on, const Channel& channel, Completion<void> done) {
    setting("top", on, channel, std::move(done));
}

void ChannelSettingManager::save(bool on, const Channel& channel, Completion<void> done) {
    setting("save", on, channel, std::move(done));
}

void ChannelSettingManager::invite(bool on, const Channel& channel, Completion<void> done) {
    setting("invite", on, channel, std::move(done));
}

void ChannelSettingManager::receipt(bool on, const Channel& channel, Completion<void> done) {
    setting("receipt", on, channel, std::move(done));
}

void ChannelSettingManager::forbidden(bool on, const Channel& channel, Completion<void> done) {
    setting("forbidden", on, channel, std::move(done));
}

void ChannelSettingManager::forbiddenAddFriend(bool on, const Channel& channel,
                                               Completion<void> done) {
    setting("forbidden_add_friend", on, channel, std::move(done));
}

} // namespace zel
