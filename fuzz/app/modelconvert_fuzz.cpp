// Runs every conversion of business-server JSON over arbitrary input: whatever
// the server (or anyone in between) sends must convert or be dropped, never
// crash.
#include "app/datasource/ModelConvert.h"
#include "sdk/model/MessageContentManager.h"

#include <cstddef>
#include <cstdint>

namespace {

void convertOne(const zel::Json& json, const zel::MessageContentManager& registry) {
    using zel::ModelConvert;
    (void)ModelConvert::toConversation(json, registry);
    (void)ModelConvert::toMessage(json, registry);
    (void)ModelConvert::toMessageExtra(json, registry);
    (void)ModelConvert::toReminder(json);
    (void)ModelConvert::toConversationExtra(ModelConvert::channelOf(json), json);
    (void)ModelConvert::userToChannelInfo(json);
    (void)ModelConvert::groupToChannelInfo(json);
    (void)ModelConvert::toChannelInfo(json, zel::Channel(QStringLiteral("g1"), 2));
    (void)ModelConvert::toChannelInfo(json, zel::Channel(QStringLiteral("u1"), 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const zel::MessageContentManager registry;
    const zel::Json json = zel::Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    convertOne(json, registry);
    // Replies are often arrays of records (members, extras, reminders).
    if (json.is_array()) {
        QList<zel::SubscriberPtr> members;
        for (const zel::Json& element : json) {
            convertOne(element, registry);
            if (auto member = zel::ModelConvert::toSubscriber(
                        element, [](const QString& uid) { return uid; }))
                members.append(member);
        }
        zel::ModelConvert::sortSubscribers(members);
    }
    return 0;
}
