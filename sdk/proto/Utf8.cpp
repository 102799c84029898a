#include "sdk/proto/Utf8.h"

#include <QStringDecoder>
#include <cstdint>
#include <cstring>

namespace zel {

namespace {

// Length of the ASCII run at the front, eight bytes at a time.
qsizetype asciiPrefix(const char* p, qsizetype n) {
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if ((word & highBits) != 0) {
            break;
        }
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) {
        ++i;
    }
    return i;
}

} // namespace

bool isValidUtf8(QByteArrayView bytes) {
    // Identifiers, Base64 texts and most payloads are ASCII: settle those
    // without decoding.
    const qsizetype i = asciiPrefix(bytes.data(), bytes.size());
    if (i == bytes.size()) {
        return true;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes.sliced(i));
    return !decoder.hasError();
}

} // namespace zel
