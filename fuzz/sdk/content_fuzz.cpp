// Payload decoding through the content registry. A payload that decodes must
// encode to JSON that decodes to the same encoding again.
#include "sdk/model/Message.h"
#include "sdk/model/MessageContentManager.h"
#include "sdk/proto/RecvPacket.h"
#include <cstdint>
#include <cstdlib>

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MessageContentManager registry;
    const QByteArray payload(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    RecvPacket recv;
    recv.payload = payload;
    const MessagePtr message = Message::fromRecvPacket(recv, registry);
    if (!message) {
        return 0;
    }
    MessageContent& content = *message->content;
    (void)content.conversationDigest();
    (void)content.isVisiable(QStringLiteral("u1"));
    const QByteArray encoded = content.encode();
    const MessageContentPtr again = registry.decodeContent(encoded);
    if (!again || again->encode() != encoded) {
        std::abort();
    }
    return 0;
}
