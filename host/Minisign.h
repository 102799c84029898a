#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

namespace zel {

// Verification of minisign signatures (Ed25519): both algorithms, "Ed" (the
// file is signed) and "ED" (its BLAKE2b-512 hash is signed), and always the
// global signature over the trusted comment.
class Minisign {
public:
    struct PublicKey {
        std::array<unsigned char, 8> keyId{};
        std::array<unsigned char, 32> key{};
        QString keyIdText() const; // hex, as minisign prints it (no leading zeros)
    };

    // Accepts the public-key file text, its Base64 text (the form release
    // tooling hands around: 152 characters), or the key line alone.
    static std::optional<PublicKey> parsePublicKey(const QString& text, QString& error);

    // `signature` is the signature file text or its Base64 text. Reads the
    // file at `path`. False with an error text when anything does not match.
    static bool verifyFile(const PublicKey& key, const QString& signature, const QString& path,
                           QString& error);
    static bool verifyData(const PublicKey& key, const QString& signature, const QByteArray& data,
                           QString& error);
};

} // namespace zel
