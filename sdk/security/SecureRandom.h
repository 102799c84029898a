#pragma once

#include <QByteArray>
#include <string>

namespace zel {

// Random values from the operating system's CSPRNG.
class SecureRandom {
public:
    static QByteArray bytes(int count);
    // count lower-case hexadecimal digits.
    static std::string hex(int count);
    // 32 lower-case hexadecimal digits laid out like a version-4 UUID without
    // hyphens: digit 13 is 4, digit 17 one of 8, 9, a, b.
    static std::string uuidHex();
};

} // namespace zel
