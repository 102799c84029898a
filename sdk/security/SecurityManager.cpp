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

const unsigned char* bytesOf(QByteArrayView view) {
    return reinterpret_cast<const unsigned char*>(view.data());
}

// Fetched once: implicit fetching on every init is what makes EVP calls slow.
const EVP_CIPHER* aes128Cbc() {
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    return cipher;
}

const EVP_MD* md5() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}

void appendNumber(std::string& out, std::uint64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void append(std::string& out, QByteArrayView bytes) {
    out.append(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

SecurityManager::SecurityManager()
    : m_encryptCtx(EVP_CIPHER_CTX_new())
    , m_decryptCtx(EVP_CIPHER_CTX_new())
    , m_mdCtx(EVP_MD_CTX_new()) {}

SecurityManager::~SecurityManager() {
    EVP_CIPHER_CTX_free(m_encryptCtx);
    EVP_CIPHER_CTX_free(m_decryptCtx);
    EVP_MD_CTX_free(m_mdCtx);
    OPENSSL_cleanse(m_iv, sizeof m_iv);
}

X25519KeyPair SecurityManager::generateKeyPair() {
    QByteArray privateKey = SecureRandom::bytes(32);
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
    PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytesOf(privateKey), 32));
    if (!key) {
        return {};
    }
    QByteArray publicKey(32, Qt::Uninitialized);
    std::size_t length = 32;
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
    std::memcpy(iv, aesIV.constData(),
                static_cast<std::size_t>(std::min<qsizetype>(aesIV.size(), 16)));
    if (EVP_EncryptInit_ex2(m_encryptCtx, aes128Cbc(), bytesOf(aesKey), iv, nullptr) != 1 ||
        EVP_DecryptInit_ex2(m_decryptCtx, aes128Cbc(), bytesOf(aesKey), iv, nullptr) != 1) {
        m_hasSession = false;
        return false;
    }
    std::memcpy(m_iv, iv, sizeof m_iv);
    m_aesKey = aesKey;
    m_aesIV = aesIV.left(16);
    m_hasSession = true;
    return true;
}

std::optional<QByteArray> SecurityManager::encryptBytes(QByteArrayView bytes) {
    if (!m_hasSession) {
        return std::nullopt;
    }
    // Key schedule stays in the context; only the IV is set again.
    if (EVP_EncryptInit_ex2(m_encryptCtx, nullptr, nullptr, m_iv, nullptr) != 1) {
        return std::nullopt;
    }
    const qsizetype capacity = bytes.size() + 16;
    unsigned char stackBuffer[512];
    QByteArray heapBuffer;
    unsigned char* out = stackBuffer;
    if (capacity > qsizetype(sizeof stackBuffer)) {
        heapBuffer.resize(capacity);
        out = reinterpret_cast<unsigned char*>(heapBuffer.data());
    }
    int written = 0;
    int finalWritten = 0;
    if (EVP_EncryptUpdate(m_encryptCtx, out, &written, bytesOf(bytes),
                          static_cast<int>(bytes.size())) != 1 ||
        EVP_EncryptFinal_ex(m_encryptCtx, out + written, &finalWritten) != 1) {
        return std::nullopt;
    }
    return QByteArray::fromRawData(reinterpret_cast<const char*>(out), written + finalWritten)
            .toBase64();
}

std::optional<QByteArray> SecurityManager::encryption(QByteArrayView utf8Text) {
    return encryptBytes(utf8Text);
}

std::optional<QByteArray> SecurityManager::encryption2(QByteArrayView bytes) {
    if (!isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return encryptBytes(bytes);
}

std::optional<QByteArray> SecurityManager::decryption(QByteArrayView base64Text) {
    if (!m_hasSession) {
        return std::nullopt;
    }
    std::optional<QByteArray> cipherText = base64Decode(base64Text);
    if (!cipherText || cipherText->isEmpty() || cipherText->size() % 16 != 0) {
        return std::nullopt;
    }
    if (EVP_DecryptInit_ex2(m_decryptCtx, nullptr, nullptr, m_iv, nullptr) != 1) {
        return std::nullopt;
    }
    QByteArray plain(cipherText->size() + 16, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    if (EVP_DecryptUpdate(m_decryptCtx, out, &written, bytesOf(*cipherText),
                          static_cast<int>(cipherText->size())) != 1 ||
        EVP_DecryptFinal_ex(m_decryptCtx, out + written, &finalWritten) != 1) {
        return std::nullopt;
    }
    plain.truncate(written + finalWritten);
    if (!isValidUtf8(plain)) {
        return std::nullopt;
    }
    return plain;
}

std::string SecurityManager::md5Hex(QByteArrayView bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestInit_ex2(m_mdCtx, md5(), nullptr) != 1 ||
        EVP_DigestUpdate(m_mdCtx, bytes.data(), static_cast<std::size_t>(bytes.size())) != 1 ||
        EVP_DigestFinal_ex(m_mdCtx, digest, &length) != 1) {
        return {};
    }
    static constexpr char alphabet[] = "0123456789abcdef";
    std::string hex(2 * length, '0');
    for (unsigned int i = 0; i < length; ++i) {
        hex[2 * i] = alphabet[digest[i] >> 4];
        hex[2 * i + 1] = alphabet[digest[i] & 0x0F];
    }
    return hex;
}

std::string SecurityManager::sendMsgKey(const SendPacket& packet, QByteArrayView encryptedPayload) {
    std::string verify;
    verify.reserve(64 + packet.clientMsgNo.size() + packet.channelID.size() +
                   static_cast<std::size_t>(encryptedPayload.size()));
    appendNumber(verify, packet.clientSeq);
    verify += packet.clientMsgNo;
    verify += packet.channelID;
    appendNumber(verify, packet.channelType);
    append(verify, encryptedPayload);
    const std::optional<QByteArray> sealed = encryption(QByteArrayView(verify));
    return sealed ? md5Hex(*sealed) : std::string();
}

std::string SecurityManager::recvMsgKey(const RecvPacket& packet, QByteArrayView encryptedPayload) {
    std::string verify;
    verify.reserve(96 + packet.clientMsgNo.size() + packet.fromUID.size() +
                   packet.channelID.size() + static_cast<std::size_t>(encryptedPayload.size()));
    appendNumber(verify, packet.messageID);
    appendNumber(verify, packet.messageSeq);
    verify += packet.clientMsgNo;
    appendNumber(verify, packet.timestamp);
    verify += packet.fromUID;
    verify += packet.channelID;
    appendNumber(verify, packet.channelType);
    append(verify, encryptedPayload);
    const std::optional<QByteArray> sealed = encryption(QByteArrayView(verify));
    return sealed ? md5Hex(*sealed) : std::string();
}

namespace {
bool sameKey(const std::string& expected, const std::string& actual) {
    return !actual.empty() && expected.size() == actual.size() &&
           CRYPTO_memcmp(expected.data(), actual.data(), actual.size()) == 0;
}
} // namespace

bool SecurityManager::checkRecvMsgKey(const RecvPacket& packet) {
    const std::string actual = recvMsgKey(packet, packet.payload);
    if (sameKey(packet.msgKey, actual)) {
        return true;
    }
    qCWarning(zelSdk).noquote().nospace()
            << "非法的消息，期望msgKey:" << QString::fromStdString(packet.msgKey)
            << " 实际msgKey:" << QString::fromStdString(actual) << " 忽略此消息！！";
    return false;
}

bool SecurityManager::checkSendMsgKey(const SendPacket& packet) {
    return sameKey(packet.msgKey, sendMsgKey(packet, packet.payload));
}

QByteArray SecurityManager::base64Encode(QByteArrayView bytes) {
    return bytes.toByteArray().toBase64();
}

std::optional<QByteArray> SecurityManager::base64Decode(QByteArrayView text) {
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    return std::move(result.decoded);
}

} // namespace zel
