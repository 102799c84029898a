/*
 * Verifies minisign signatures with OpenSSL's Ed25519 and BLAKE2b-512. Key and signature texts are
 * first normalised by fileText, which takes the file as is or wrapped in Base64, and are then
 * split into lines. Each verification parses the signature and requires its key id to match the
 * key. It then requires the global signature to cover the signature bytes plus the trusted
 * comment. Only after that is the message checked: the raw data for "Ed", its BLAKE2b-512 digest
 * for "ED".
 */
#include "Minisign.h"

#include <QFile>
#include <QList>
#include <functional>
#include <memory>
#include <openssl/evp.h>

namespace zel {

namespace {

// These are the exact decoded sizes the Base64 lines must have: 74 bytes for a signature line and
// 42 for a public key line.
constexpr qsizetype kSigBlob = 2 + 8 + 64; // algorithm, key id, signature
constexpr qsizetype kKeyBlob = 2 + 8 + 32; // algorithm, key id, public key
const QByteArray kUntrusted = "untrusted comment:";
const QByteArray kTrusted = "trusted comment: ";

// Surrounding whitespace is trimmed first. Any character outside Base64 makes the decode fail
// instead of being skipped, so a damaged line is rejected rather than decoded to a shorter blob.
std::optional<QByteArray> strictBase64(const QByteArray& text) {
    auto result =
            QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

// The text of a minisign file, whether given as is or Base64-encoded.
QByteArray fileText(const QString& given) {
    // Plain text is recognised by its first line. Otherwise a strict Base64 decode is tried, and
    // its result is kept only if it yields such a file. Anything else, such as a bare key line,
    // comes back unchanged for the caller to parse.
    const QByteArray raw = given.trimmed().toUtf8();
    if (raw.startsWith(kUntrusted))
        return raw;
    if (auto decoded = strictBase64(raw); decoded && decoded->startsWith(kUntrusted))
        return *decoded;
    return raw;
}

// Splits on newlines and drops a trailing carriage return from each piece, so files with Windows
// line endings parse the same way.
QList<QByteArray> lines(const QByteArray& text) {
    QList<QByteArray> out = text.split('\n');
    for (QByteArray& l : out) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    return out;
}

bool ed25519Verify(const std::array<unsigned char, 32>& key, const unsigned char* sig,
                   const QByteArray& message) {
    // Ed25519 is used one-shot: no digest is passed to the init call, and the whole message goes
    // to EVP_DigestVerify. A key or context that cannot be created counts as a failed check.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
            &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !ctx ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), sig, 64,
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size())) == 1;
}

// BLAKE2b-512 of everything `feed` hands over; nothing on failure.
std::optional<QByteArray> blake2b512(const std::function<bool(EVP_MD_CTX*)>& feed) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 || !feed(ctx.get()))
        return std::nullopt;
    QByteArray out(64, '\0');
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len) != 1 ||
        len != 64)
        return std::nullopt;
    return out;
}

QString hexKeyId(const unsigned char* id) {
    // minisign prints the little-endian 64-bit number in hex, without
    // leading zeros.
    quint64 value = 0;
    // Byte 7 is shifted in first, so it ends up most significant. The bytes 01 00 00 00 00 00 00
    // 00 give the value 1 and the text "1".
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | id[i];
    return QString::number(value, 16).toUpper();
}

struct Signature {
    QByteArray algorithm;
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 64> sig{};
    QByteArray trustedComment;
    std::array<unsigned char, 64> globalSig{};
};

std::optional<Signature> parseSignature(const QString& given, QString& error) {
    const QList<QByteArray> l = lines(fileText(given));
    // At least four lines are needed: untrusted comment, signature blob, trusted comment and
    // global signature. Any later lines are ignored.
    if (l.size() < 4 || !l[0].startsWith(kUntrusted) || !l[2].startsWith(kTrusted)) {
        error = QStringLiteral("the update signature is not a minisign signature");
        return std::nullopt;
    }
    const auto blob = strictBase64(l[1]);
    const auto global = strictBase64(l[3]);
    if (!blob || blob->size() != kSigBlob || !global || global->size() != 64) {
        error = QStringLiteral("the update signature is damaged");
        return std::nullopt;
    }
    Signature s;
    // The blob holds two algorithm bytes, then the eight-byte key id at offset 2, then the 64-byte
    // signature at offset 10.
    s.algorithm = blob->left(2);
    std::copy_n(blob->constData() + 2, 8, s.keyId.begin());
    std::copy_n(blob->constData() + 10, 64, s.sig.begin());
    s.trustedComment = l[2].mid(kTrusted.size());
    std::copy_n(global->constData(), 64, s.globalSig.begin());
    if (s.algorithm != "Ed" && s.algorithm != "ED") {
        error = QStringLiteral("unsupported signature algorithm");
        return std::nullopt;
    }
    return s;
}

// Checks everything but the signed message itself.
bool checkSignatureAgainstKey(const Minisign::PublicKey& key, const Signature& s, QString& error) {
    if (s.keyId != key.keyId) {
        error = QStringLiteral("the update is signed with another key (key id %1, expected %2)")
                        .arg(hexKeyId(s.keyId.data()), key.keyIdText());
        return false;
    }
    // The global signature covers the 64 signature bytes followed by the trusted comment text
    // without its prefix. An altered comment therefore fails here even when the file's own
    // signature is good.
    QByteArray global(reinterpret_cast<const char*>(s.sig.data()), 64);
    global += s.trustedComment;
    if (!ed25519Verify(key.key, s.globalSig.data(), global)) {
        error = QStringLiteral("the update signature's trusted comment is not signed by the key");
        return false;
    }
    return true;
}

bool checkMessage(const Minisign::PublicKey& key, const Signature& s, const QByteArray& message,
                  QString& error) {
    if (!ed25519Verify(key.key, s.sig.data(), message)) {
        error = QStringLiteral("the update's signature does not match the downloaded file");
        return false;
    }
    return true;
}

} // namespace

QString Minisign::PublicKey::keyIdText() const {
    return hexKeyId(keyId.data());
}

std::optional<Minisign::PublicKey> Minisign::parsePublicKey(const QString& text, QString& error) {
    const QList<QByteArray> l = lines(fileText(text));
    // A key line may come alone or after an untrusted comment line. For a missing index, l.value
    // gives an empty line, which then fails the size check.
    QByteArray keyLine = l.value(0);
    if (keyLine.startsWith(kUntrusted))
        keyLine = l.value(1);
    const auto blob = strictBase64(keyLine);
    // A key line must name the "Ed" algorithm. The key id sits at offset 2 and the 32-byte key at
    // offset 10.
    if (!blob || blob->size() != kKeyBlob || !blob->startsWith("Ed")) {
        error = QStringLiteral("the update public key is not a minisign public key");
        return std::nullopt;
    }
    PublicKey key;
    std::copy_n(blob->constData() + 2, 8, key.keyId.begin());
    std::copy_n(blob->constData() + 10, 32, key.key.begin());
    return key;
}

bool Minisign::verifyData(const PublicKey& key, const QString& signature, const QByteArray& data,
                          QString& error) {
    const auto s = parseSignature(signature, error);
    if (!s || !checkSignatureAgainstKey(key, *s, error))
        return false;
    // For "ED" the signed message is the 64-byte BLAKE2b-512 digest, not the data itself.
    if (s->algorithm == "Ed")
        return checkMessage(key, *s, data, error);
    const auto hash = blake2b512([&](EVP_MD_CTX* ctx) {
        return EVP_DigestUpdate(ctx, data.constData(), size_t(data.size())) == 1;
    });
    if (!hash) {
        error = QStringLiteral("cannot hash the downloaded file");
        return false;
    }
    return checkMessage(key, *s, *hash, error);
}

bool Minisign::verifyFile(const PublicKey& key, const QString& signature, const QString& path,
                          QString& error) {
    const auto s = parseSignature(signature, error);
    if (!s || !checkSignatureAgainstKey(key, *s, error))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the downloaded file: %1").arg(file.errorString());
        return false;
    }
    if (s->algorithm == "Ed")
        return checkMessage(key, *s, file.readAll(), error);
    // Prehashed signatures let large files be hashed piece by piece.
    const auto hash = blake2b512([&](EVP_MD_CTX* ctx) {
        QByteArray chunk;
        // The file is read 1 << 20 = 1048576 bytes at a time. An empty read ends the loop both at
        // end of file and on a read error, so the error state is checked after the loop.
        while (!(chunk = file.read(1 << 20)).isEmpty()) {
            if (EVP_DigestUpdate(ctx, chunk.constData(), size_t(chunk.size())) != 1)
                return false;
        }
        return file.error() == QFileDevice::NoError;
    });
    if (!hash) {
        error = QStringLiteral("cannot read the downloaded file");
        return false;
    }
    return checkMessage(key, *s, *hash, error);
}

} // namespace zel
