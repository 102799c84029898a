#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

struct evp_cipher_ctx_st;
struct evp_md_ctx_st;

namespace zel {

class RecvPacket;
class SendPacket;

// A fresh X25519 key pair: 32-byte clamped private key and its public key.
struct X25519KeyPair {
    QByteArray privateKey;
    QByteArray publicKey;
};

// Session security of one connection: the key agreement (both halves), the
// AES-128-CBC payload encryption and the msgKey of SEND and RECV. One per SDK
// instance on the client, one per connection on the server. Not thread-safe;
// it keeps its OpenSSL contexts between calls.
class SecurityManager {
public:
    SecurityManager();
    ~SecurityManager();
    SecurityManager(const SecurityManager&) = delete;
    SecurityManager& operator=(const SecurityManager&) = delete;

    // --- key agreement ---
    static X25519KeyPair generateKeyPair();
    // Public key of a 32-byte private key; empty when it is not 32 bytes.
    static QByteArray publicKeyOf(const QByteArray& privateKey);
    // X25519(privateKey, peerPublicKey); none when either is not 32 bytes or
    // the peer key is of low order.
    static std::optional<QByteArray> sharedSecret(const QByteArray& privateKey,
                                                  const QByteArray& peerPublicKey);
    // First 16 of the lower-case hex MD5 digits of the secret's Base64 text.
    static QByteArray aesKeyFromSecret(const QByteArray& secret);
    // First 16 characters of the salt when it is longer, else the salt.
    static QByteArray aesIVFromSalt(std::string_view salt);

    // Derives and installs the session key and IV from our private key, the
    // peer's Base64 public key (serverKey of CONNACK on the client, clientKey
    // of CONNECT on the server) and the salt. On failure (the peer key does
    // not decode to 32 bytes, or no secret results) the previous session
    // stays and the reason goes to *error.
    bool deriveSession(const QByteArray& privateKey, std::string_view peerKeyBase64,
                       std::string_view salt, QString* error = nullptr);
    // Installs a session directly: a 16-byte key and an IV text of at most 16
    // bytes (zero-padded to 16). False, and nothing changed, for another key size.
    bool setSession(const QByteArray& aesKey, const QByteArray& aesIV);
    bool hasSession() const { return m_hasSession; }
    const QByteArray& aesKey() const { return m_aesKey; }
    const QByteArray& aesIV() const { return m_aesIV; }

    // --- payloads ---
    // AES-128-CBC with PKCS#7 padding of UTF-8 text, as standard Base64 text;
    // none before the first session.
    std::optional<QByteArray> encryption(QByteArrayView utf8Text);
    // The same for payload bytes, which must be valid UTF-8.
    std::optional<QByteArray> encryption2(QByteArrayView bytes);
    // Base64 text in, plaintext bytes out; none for bad Base64, bad padding,
    // a plaintext that is not UTF-8, or no session.
    std::optional<QByteArray> decryption(QByteArrayView base64Text);

    // --- msgKey ---
    // Lower-case hex MD5 (32 digits).
    std::string md5Hex(QByteArrayView bytes);
    std::string sendMsgKey(const SendPacket& packet, QByteArrayView encryptedPayload);
    std::string recvMsgKey(const RecvPacket& packet, QByteArrayView encryptedPayload);
    // Client: the RECV's msgKey matches its fields and payload. Logs the
    // mismatch line when it does not.
    bool checkRecvMsgKey(const RecvPacket& packet);
    // Server: the SEND's msgKey matches its fields and payload.
    bool checkSendMsgKey(const SendPacket& packet);

    // --- helpers (RFC 4648 standard alphabet, padded) ---
    static QByteArray base64Encode(QByteArrayView bytes);
    static std::optional<QByteArray> base64Decode(QByteArrayView text);

private:
    std::optional<QByteArray> encryptBytes(QByteArrayView bytes);
    // AES-CBC of bytes as Base64 text in m_sealed; false before a session.
    bool sealToBase64(QByteArrayView bytes);
    // msgKey of the verify string in m_verify, as 32 hex digits in out.
    bool msgKeyOfVerify(char (&out)[32]);
    void buildSendVerify(const SendPacket& packet, QByteArrayView encryptedPayload);
    void buildRecvVerify(const RecvPacket& packet, QByteArrayView encryptedPayload);

    evp_cipher_ctx_st* m_encryptCtx;
    evp_cipher_ctx_st* m_decryptCtx;
    evp_md_ctx_st* m_mdCtx;
    QByteArray m_aesKey;
    QByteArray m_aesIV;
    unsigned char m_iv[16] = {};
    bool m_hasSession = false;
    // Scratch buffers of the msgKey path, kept to spare an allocation per packet.
    std::string m_verify;
    std::string m_cipher;
    std::string m_sealed;
};

} // namespace zel
