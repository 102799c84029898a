/*
 * Produces random bytes, hex strings and version-4 UUID text, all drawn through fill. fill uses
 * OpenSSL's RAND_bytes and falls back to the system generator when that call fails.
 */
#include "sdk/security/SecureRandom.h"

#include <QRandomGenerator>
#include <openssl/rand.h>

namespace zel {

namespace {

void fill(unsigned char* out, int count) {
    if (count <= 0) {
        return;
    }
    if (RAND_bytes(out, count) == 1) {
        return;
    }
    // OpenSSL's generator could not be seeded: take the OS source directly.
    QRandomGenerator::system()->generate(out, out + count);
}

std::string toHex(const unsigned char* bytes, int digits) {
    static constexpr char alphabet[] = "0123456789abcdef";
    std::string out;
    out.resize(static_cast<std::size_t>(digits));
    for (int i = 0; i < digits; ++i) {
        // Each byte gives two digits, high nibble first, so an odd count uses only the high nibble
        // of the last byte.
        const unsigned char b = bytes[i / 2];
        out[static_cast<std::size_t>(i)] = alphabet[(i % 2 == 0) ? (b >> 4) : (b & 0x0F)];
    }
    return out;
}

} // namespace

QByteArray SecureRandom::bytes(int count) {
    QByteArray out(count > 0 ? count : 0, Qt::Uninitialized);
    fill(reinterpret_cast<unsigned char*>(out.data()), count);
    return out;
}

std::string SecureRandom::hex(int count) {
    if (count <= 0) {
        return {};
    }
    // hex(5) draws three bytes and keeps five of their six nibbles.
    const QByteArray raw = bytes((count + 1) / 2);
    return toHex(reinterpret_cast<const unsigned char*>(raw.constData()), count);
}

std::string SecureRandom::uuidHex() {
    unsigned char raw[16];
    fill(raw, 16);
    // Setting the version nibble to 4 and the top variant bits to 10 gives the RFC 4122
    // random-UUID layout, printed as 32 digits without dashes.
    raw[6] = static_cast<unsigned char>((raw[6] & 0x0F) | 0x40);
    raw[8] = static_cast<unsigned char>((raw[8] & 0x3F) | 0x80);
    return toHex(raw, 32);
}

} // namespace zel
