/*
 * Runs one connection's session security through shared OpenSSL contexts that are allocated once
 * and reset before each use. The X25519 helpers turn a private key and the peer's Base64 public
 * key into a shared secret. deriveSession hashes that secret into a 16-byte key and turns the salt
 * into the IV, then setSession loads both into the encrypt and decrypt contexts. Every later seal
 * or decryption restarts from the IV saved in m_iv. The msgKey path writes a verify string into
 * m_verify, seals it into m_sealed and hashes that text with m_mdCtx, which md5Hex also uses.
 */
#include "sdk/security/SecurityManager.h"

#include "sdk/SdkLog.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/SendPacket.h"
#include "sdk/proto/Utf8.h"
#include "sdk/security/SecureRandom.h"
#include <charconv>
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace zel {

namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

// Views the QByteArrayView's chars as the unsigned bytes that the EVP functions take; no copy is
// made.
const unsigned char* bytesOf(QByteArrayView view) {
    return reinterpret_cast<const unsigned char*>(view.data());
}

// Fetched once: implicit fetching on every init is what makes EVP calls slow.
const EVP_CIPHER* aes128Cbc() {
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    return cipher;
}

// Fetched once for the same reason as the cipher above; both md5Hex and msgKeyOfVerify use it.
const EVP_MD* md5() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}

// 24 chars hold the 20 decimal digits of the largest uint64 value, so to_chars cannot run out of
// room here. No separator or terminator is added.
void appendNumber(std::string& out, std::uint64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// Writes exactly 2*length chars with no terminator, high nibble first, so the caller must size out
// beforehand. For example, byte 0x3F becomes "3f".
void toHex(const unsigned char* bytes, unsigned int length, char* out) {
    static constexpr char alphabet[] = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
        out[2 * i] = alphabet[bytes[i] >> 4];
        out[2 * i + 1] = alphabet[bytes[i] & 0x0F];
    }
}

void append(std::string& out, QByteArrayView bytes) {
    out.append(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

// Each context is created once and re-initialised per call, so the object cannot be copied; the
// header deletes copying.
SecurityManager::SecurityManager()
    : m_encryptCtx(EVP_CIPHER_CTX_new())
    , m_decryptCtx(EVP_CIPHER_CTX_new())
    , m_mdCtx(EVP_MD_CTX_new()) {}

SecurityManager::~SecurityManager() {
    EVP_CIPHER_CTX_free(m_encryptCtx);
    EVP_CIPHER_CTX_free(m_decryptCtx);
    EVP_MD_CTX_free(m_mdCtx);
    // Wipes the saved IV once the object goes away; m_aesKey and m_aesIV are left to QByteArray.
    OPENSSL_cleanse(m_iv, sizeof m_iv);
}

X25519KeyPair SecurityManager::generateKeyPair() {
    QByteArray privateKey = SecureRandom::bytes(32);
    // Standard X25519 clamping. It clears the low 3 bits of the first byte, clears the top bit of
    // the last byte and sets the bit below it.
    auto* k = reinterpret_cast<unsigned char*>(privateKey.data());
    k[0] &= 248;
    k[31] &= 127;
    k[31] |= 64;
    X25519KeyPair pair;
    pair.publicKey = publicKeyOf(privateKey);
    pair.privateKey = std::move(privateKey);
    return pair;
}

QByteArray SecurityManager::publicKeyOf(const QByteArray& privateKey) {
    if (privateKey.size() != 32) {
        return {};
    }
    // The key must be exactly 32 bytes (checked above). Any OpenSSL failure gives an empty array,
    // the same result as a wrong size.
    PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytesOf(privateKey), 32));
    if (!key) {
        return {};
    }
    QByteArray publicKey(32, Qt::Uninitialized);
    std::size_t length = 32;
    // length goes in as the buffer size and comes back as the bytes written; anything other than
    // 32 counts as failure.
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicKey.data()),
                                    &length) != 1 ||
        length != 32) {
        return {};
    }
    return publicKey;
}

std::optional<QByteArray> SecurityManager::sharedSecret(const QByteArray& privateKey,
                                                        const QByteArray& peerPublicKey) {
    if (privateKey.size() != 32 || peerPublicKey.size() != 32) {
        return std::nullopt;
    }
    PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytesOf(privateKey), 32));
    PkeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytesOf(peerPublicKey), 32));
    if (!key || !peer) {
        return std::nullopt;
    }
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    // The context is created on our private key and then given the peer key. If any step fails,
    // nullopt is returned and the unique_ptrs free everything.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
        return std::nullopt;
    }
    QByteArray secret(32, Qt::Uninitialized);
    std::size_t length = 32;
    if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(secret.data()), &length) != 1 ||
        length != 32) {
        return std::nullopt;
    }
    return secret;
}

QByteArray SecurityManager::aesKeyFromSecret(const QByteArray& secret) {
    // The secret's Base64 text is hashed, not the raw bytes. The 16-byte MD5 digest gives 32 hex
    // chars, and the first 16 ASCII chars become the AES-128 key. A digest failure gives an empty
    // array, which setSession rejects for its size.
    const QByteArray text = secret.toBase64();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.constData(), static_cast<std::size_t>(text.size()), digest, &length, md5(),
                   nullptr) != 1) {
        return {};
    }
    const QByteArray hex =
            QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length))
                    .toHex();
    return hex.left(16);
}

QByteArray SecurityManager::aesIVFromSalt(std::string_view salt) {
    // Characters, not bytes: the salt is text.
    QString text = QString::fromUtf8(salt.data(), static_cast<qsizetype>(salt.size()));
    // Cuts by QString units (UTF-16), so non-ASCII salt can give more than 16 UTF-8 bytes.
    // setSession then keeps only the first 16 bytes.
    if (text.size() > 16) {
        text.truncate(16);
    }
    return text.toUtf8();
}

bool SecurityManager::deriveSession(const QByteArray& privateKey, std::string_view peerKeyBase64,
                                    std::string_view salt, QString* error) {
    auto fail = [error](const char* reason) {
        if (error) {
            *error = QString::fromUtf8(reason);
        }
        return false;
    };
    const std::optional<QByteArray> peerKey = base64Decode(
            QByteArrayView(peerKeyBase64.data(), static_cast<qsizetype>(peerKeyBase64.size())));
    if (!peerKey || peerKey->size() != 32) {
        return fail("peer key is not the Base64 text of 32 bytes");
    }
    std::optional<QByteArray> secret = sharedSecret(privateKey, *peerKey);
    if (!secret) {
        return fail("no shared secret from the peer key");
    }
    const QByteArray key = aesKeyFromSecret(*secret);
    // The raw secret is zeroed as soon as the key is made, so it does not stay in the heap; the
    // key holds only its hash.
    secret->fill('\0');
    if (!setSession(key, aesIVFromSalt(salt))) {
        return fail("session key not installed");
    }
    return true;
}

bool SecurityManager::setSession(const QByteArray& aesKey, const QByteArray& aesIV) {
    if (aesKey.size() != 16) {
        return false;
    }
    unsigned char iv[16] = {};
    // Short IV text is zero-padded. For example, IV "abc" fills bytes 0–2 and leaves bytes 3–15 as
    // zero, while a longer text is cut at 16 bytes.
    std::memcpy(iv, aesIV.constData(),
                static_cast<std::size_t>(std::min<qsizetype>(aesIV.size(), 16)));
    // Both contexts get the cipher and key once here. Later calls pass nullptr for both, keep
    // them, and only reset the IV.
    if (EVP_EncryptInit_ex2(m_encryptCtx, aes128Cbc(), bytesOf(aesKey), iv, nullptr) != 1 ||
        EVP_DecryptInit_ex2(m_decryptCtx, aes128Cbc(), bytesOf(aesKey), iv, nullptr) != 1) {
        m_hasSession = false;
        return false;
    }
    // The padded 16-byte IV is kept so that every encryption and decryption restarts from it. As a
    // result, a message's ciphertext depends only on its bytes and the session, not on earlier
    // calls.
    std::memcpy(m_iv, iv, sizeof m_iv);
    m_aesKey = aesKey;
    m_aesIV = aesIV.left(16);
    m_hasSession = true;
    return true;
}

std::optional<QByteArray> SecurityManager::encryptBytes(QByteArrayView bytes) {
    if (!sealToBase64(bytes)) {
        return std::nullopt;
    }
    // Copies m_sealed out because the next seal or msgKey call overwrites that buffer.
    return QByteArray(m_sealed.data(), static_cast<qsizetype>(m_sealed.size()));
}

std::optional<QByteArray> SecurityManager::encryption(QByteArrayView utf8Text) {
    // Does no UTF-8 check; only encryption2 enforces that.
    return encryptBytes(utf8Text);
}

std::optional<QByteArray> SecurityManager::encryption2(QByteArrayView bytes) {
    if (!isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return encryptBytes(bytes);
}

namespace {

bool isBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Padded standard Base64 with nothing else in it: the form every peer sends.
// OpenSSL's block decoder is several times faster than Qt's but lenient: it
// skips white space at both ends and reads '=' anywhere as zero bits. Those
// cases are ruled out here; every other stray byte makes it fail.
bool isPaddedBase64(QByteArrayView text, int* padding) {
    const qsizetype n = text.size();
    if (n == 0 || n % 4 != 0) {
        return false;
    }
    int pad = 0;
    // At most two '=' count as padding. For example, "QQ==" gives pad 2 and letters 2.
    while (pad < 2 && text[n - 1 - pad] == '=') {
        ++pad;
    }
    const qsizetype letters = n - pad;
    // The first and last data chars must be Base64 letters, which rules out white space at either
    // end, and no '=' may appear before the padding.
    if (!isBase64Letter(text[0]) || !isBase64Letter(text[letters - 1]) ||
        std::memchr(text.data(), '=', static_cast<std::size_t>(letters)) != nullptr) {
        return false;
    }
    *padding = pad;
    return true;
}

// Decoded bytes of Base64 text, in one allocation; none when it is not Base64.
std::optional<QByteArray> decodeBase64(QByteArrayView text) {
    int padding = 0;
    if (!isPaddedBase64(text, &padding)) {
        // Anything else (no padding, or not Base64 at all) is Qt's call.
        auto decoded =
                QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), text.size()),
                                               QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return std::nullopt;
        }
        return std::move(decoded.decoded);
    }
    // EVP_DecodeBlock writes 3 bytes per 4 chars and counts the padding as zero bytes. For "QQ=="
    // it returns 3, and truncating by padding leaves 1 byte.
    QByteArray out(text.size() / 4 * 3, Qt::Uninitialized);
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytesOf(text),
                                       static_cast<int>(text.size()));
    if (length < 0) {
        return std::nullopt;
    }
    out.truncate(length - padding);
    return out;
}

} // namespace

std::optional<QByteArray> SecurityManager::decryption(QByteArrayView base64Text) {
    if (!m_hasSession) {
        return std::nullopt;
    }
    std::optional<QByteArray> decoded = decodeBase64(base64Text);
    // CBC ciphertext is a whole number of 16-byte blocks, at least one block long; anything else
    // is refused before touching OpenSSL.
    if (!decoded || decoded->isEmpty() || decoded->size() % 16 != 0) {
        return std::nullopt;
    }
    // Re-arms the context with the session IV, keeping the key and cipher that setSession
    // installed.
    if (EVP_DecryptInit_ex2(m_decryptCtx, nullptr, nullptr, m_iv, nullptr) != 1) {
        return std::nullopt;
    }
    // CBC decryption may run in place; the plaintext is never longer.
    QByteArray plain = std::move(*decoded);
    auto* data = reinterpret_cast<unsigned char*>(plain.data());
    int written = 0;
    int finalWritten = 0;
    // EVP_DecryptUpdate holds back the last block, so written is at most the size minus 16.
    // DecryptFinal writes the unpadded remainder at data + written and fails on bad PKCS#7
    // padding.
    if (EVP_DecryptUpdate(m_decryptCtx, data, &written, data, static_cast<int>(plain.size())) !=
                1 ||
        EVP_DecryptFinal_ex(m_decryptCtx, data + written, &finalWritten) != 1) {
        return std::nullopt;
    }
    plain.truncate(written + finalWritten);
    if (!isValidUtf8(plain)) {
        return std::nullopt;
    }
    return plain;
}

// Shares m_mdCtx with msgKeyOfVerify and returns an empty string if any step fails.
std::string SecurityManager::md5Hex(QByteArrayView bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestInit_ex2(m_mdCtx, md5(), nullptr) != 1 ||
        EVP_DigestUpdate(m_mdCtx, bytes.data(), static_cast<std::size_t>(bytes.size())) != 1 ||
        EVP_DigestFinal_ex(m_mdCtx, digest, &length) != 1) {
        return {};
    }
    std::string hex(2 * length, '0');
    toHex(digest, length, hex.data());
    return hex;
}

bool SecurityManager::sealToBase64(QByteArrayView bytes) {
    if (!m_hasSession || EVP_EncryptInit_ex2(m_encryptCtx, nullptr, nullptr, m_iv, nullptr) != 1) {
        return false;
    }
    // PKCS#7 always adds 1 to 16 bytes. For example, 5 bytes become 16 and 16 bytes become 32, so
    // input size plus 16 always fits.
    m_cipher.resize(static_cast<std::size_t>(bytes.size()) + 16);
    auto* out = reinterpret_cast<unsigned char*>(m_cipher.data());
    int written = 0;
    int finalWritten = 0;
    if (EVP_EncryptUpdate(m_encryptCtx, out, &written, bytesOf(bytes),
                          static_cast<int>(bytes.size())) != 1 ||
        EVP_EncryptFinal_ex(m_encryptCtx, out + written, &finalWritten) != 1) {
        return false;
    }
    const int cipherLength = written + finalWritten;
    // Base64 needs 4 chars per started group of 3 bytes, plus 1 for the NUL that EVP_EncodeBlock
    // writes. For 32 cipher bytes that is 45, and the resize below keeps 44.
    m_sealed.resize(static_cast<std::size_t>(4 * ((cipherLength + 2) / 3) + 1));
    const int textLength =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(m_sealed.data()), out, cipherLength);
    m_sealed.resize(static_cast<std::size_t>(textLength));
    return true;
}

// The msgKey is the MD5 of the Base64 text of the AES-encrypted verify string, not of the verify
// string itself. It therefore depends on the session key and IV.
bool SecurityManager::msgKeyOfVerify(char (&out)[32]) {
    if (!sealToBase64(QByteArrayView(m_verify))) {
        return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestInit_ex2(m_mdCtx, md5(), nullptr) != 1 ||
        EVP_DigestUpdate(m_mdCtx, m_sealed.data(), m_sealed.size()) != 1 ||
        EVP_DigestFinal_ex(m_mdCtx, digest, &length) != 1 || length != 16) {
        return false;
    }
    // Requiring length 16 above guarantees exactly 32 hex chars fill out.
    toHex(digest, 16, out);
    return true;
}

void SecurityManager::buildSendVerify(const SendPacket& packet, QByteArrayView encryptedPayload) {
    // Fields are joined with no separator, numbers in decimal. For example, clientSeq 7,
    // clientMsgNo "m1", channelID "u2", channelType 1 and payload "QQ==" give "7m1u21QQ==".
    m_verify.clear();
    appendNumber(m_verify, packet.clientSeq);
    m_verify += packet.clientMsgNo;
    m_verify += packet.channelID;
    appendNumber(m_verify, packet.channelType);
    append(m_verify, encryptedPayload);
}

void SecurityManager::buildRecvVerify(const RecvPacket& packet, QByteArrayView encryptedPayload) {
    m_verify.clear();
    // Same joining as the SEND string, in this field order; payload last.
    appendNumber(m_verify, packet.messageID);
    appendNumber(m_verify, packet.messageSeq);
    m_verify += packet.clientMsgNo;
    appendNumber(m_verify, packet.timestamp);
    m_verify += packet.fromUID;
    m_verify += packet.channelID;
    appendNumber(m_verify, packet.channelType);
    append(m_verify, encryptedPayload);
}

std::string SecurityManager::sendMsgKey(const SendPacket& packet, QByteArrayView encryptedPayload) {
    buildSendVerify(packet, encryptedPayload);
    char key[32];
    // An empty string means the key could not be computed.
    return msgKeyOfVerify(key) ? std::string(key, 32) : std::string();
}

std::string SecurityManager::recvMsgKey(const RecvPacket& packet, QByteArrayView encryptedPayload) {
    buildRecvVerify(packet, encryptedPayload);
    char key[32];
    return msgKeyOfVerify(key) ? std::string(key, 32) : std::string();
}

namespace {
bool sameKey(const std::string& received, const char (&computed)[32]) {
    // Compares all 32 bytes with CRYPTO_memcmp, whose time does not depend on where the bytes
    // differ; any other length fails at once.
    return received.size() == 32 && CRYPTO_memcmp(received.data(), computed, 32) == 0;
}
} // namespace

bool SecurityManager::checkRecvMsgKey(const RecvPacket& packet) {
    // The packet's own payload is used as the encrypted text, so the check must run before
    // decryption replaces it.
    buildRecvVerify(packet, packet.payload);
    char actual[32];
    const bool computed = msgKeyOfVerify(actual);
    if (computed && sameKey(packet.msgKey, actual)) {
        return true;
    }
    // The log line carries both keys; the computed one is empty when msgKeyOfVerify failed.
    qCWarning(zelSdk).noquote().nospace()
            << "非法的消息，期望msgKey:" << QString::fromStdString(packet.msgKey)
            << " 实际msgKey:" << (computed ? QString::fromLatin1(actual, 32) : QString())
            << " 忽略此消息！！";
    return false;
}

bool SecurityManager::checkSendMsgKey(const SendPacket& packet) {
    buildSendVerify(packet, packet.payload);
    char actual[32];
    return msgKeyOfVerify(actual) && sameKey(packet.msgKey, actual);
}

QByteArray SecurityManager::base64Encode(QByteArrayView bytes) {
    // Padded text in the standard alphabet; the view is copied into a QByteArray first.
    return bytes.toByteArray().toBase64();
}

// Padded input takes the OpenSSL route and any other input goes to Qt's strict decoder; see
// decodeBase64.
std::optional<QByteArray> SecurityManager::base64Decode(QByteArrayView text) {
    return decodeBase64(text);
}

} // namespace zel
