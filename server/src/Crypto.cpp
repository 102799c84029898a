/*
 * Wraps OpenSSL and Qt hashing for the server's secrets: random bytes and the hex and code strings
 * built from them, SHA-256 hex digests, PBKDF2-HMAC-SHA256 password hashes and a constant-time
 * comparison for checking them. Failures of the random source or of hashing throw
 * std::runtime_error instead of returning output.
 */
#include "Crypto.h"

#include <QCryptographicHash>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace zel::server::crypto {

QByteArray randomBytes(int n) {
    QByteArray out(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), n) != 1) {
        throw std::runtime_error("no random bytes");
    }
    return out;
}

QString randomHex(int n) {
    // Draws half as many bytes, rounded up. Example: n=5 takes 3 bytes, which give 6 hex
    // characters, trimmed to 5.
    return QString::fromLatin1(randomBytes((n + 1) / 2).toHex().left(n));
}

QString randomCode(int n) {
    // The 32 symbols divide 256 evenly, so the modulo below keeps every symbol equally likely.
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QByteArray raw = randomBytes(n);
    QString out;
    out.reserve(n);
    for (char c : raw) {
        out.append(QLatin1Char(kAlphabet[static_cast<unsigned char>(c) % 32]));
    }
    return out;
}

QString sha256Hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QByteArray pbkdf2(const QString& password, const QByteArray& salt, int iterations) {
    QByteArray pw = password.toUtf8();
    // The output is always 32 bytes, the SHA-256 digest size.
    QByteArray out(32, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(pw.constData(), static_cast<int>(pw.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        throw std::runtime_error("password hashing failed");
    }
    // Wipes the temporary UTF-8 copy of the password; this line is not reached when hashing
    // throws.
    OPENSSL_cleanse(pw.data(), static_cast<size_t>(pw.size()));
    return out;
}

bool constantTimeEqual(const QByteArray& a, const QByteArray& b) {
    // Different lengths return false at once; only equal-length contents go through the
    // constant-time comparison.
    return a.size() == b.size() &&
           CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

} // namespace zel::server::crypto
