#include "sdk/proto/Utf8.h"

#include <QStringDecoder>

namespace zel {

bool isValidUtf8(QByteArrayView bytes) {
    const char* p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    // Identifiers and Base64 texts are ASCII: settle those without decoding.
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) {
        ++i;
    }
    if (i == n) {
        return true;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes.sliced(i));
    return !decoder.hasError();
}

} // namespace zel
