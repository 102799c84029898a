// Session security: published test vectors, the key agreement between a
// client and a server half, and the msgKey checks of SEND and RECV.
#include "sdk/proto/PacketCodec.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/SendPacket.h"
#include "sdk/security/SecureRandom.h"
#include "sdk/security/SecurityManager.h"
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

using namespace zel;

namespace {

// QByteArray::fromHex skips characters that are not hex digits instead of failing, so each literal
// must be exactly the bytes intended.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// A client and a server half that went through CONNECT/CONNACK.
struct Session {
    // The two halves are separate SecurityManager objects, and each test builds its own Session,
    // so no key material carries over between tests.
    SecurityManager client;
    SecurityManager server;
    // The salt has twenty characters, which is longer than the 16-byte CBC block, so the derived
    // IV is its first 16 characters.
    QByteArray salt = "0123456789abcdefghij";

    // Each half combines its own private key with the peer's public key, sent as Base64 text, and
    // the same salt. Both halves then end with the same AES key and IV without either private key
    // crossing over.
    Session() {
        const X25519KeyPair clientPair = SecurityManager::generateKeyPair();
        const X25519KeyPair serverPair = SecurityManager::generateKeyPair();
        // A 32-byte key becomes a 44-character Base64 string, the form in which deriveSession
        // takes the peer key.
        const std::string clientKey = clientPair.publicKey.toBase64().toStdString();
        const std::string serverKey = serverPair.publicKey.toBase64().toStdString();
        EXPECT_TRUE(server.deriveSession(serverPair.privateKey, clientKey, salt.toStdString()));
        EXPECT_TRUE(client.deriveSession(clientPair.privateKey, serverKey, salt.toStdString()));
    }
};

} // namespace

// Each case feeds a fixed scalar and u-coordinate straight to sharedSecret and compares the hex of
// the result. This checks the scalar multiplication on its own, apart from key generation.
TEST(SecurityVectors, X25519Rfc7748Section5_2) {
    const struct {
        const char* scalar;
        const char* u;
        const char* out;
    } cases[] = {
            {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
             "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
             "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
            {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
             "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
             "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    };
    for (const auto& c : cases) {
        const auto out = SecurityManager::sharedSecret(hex(c.scalar), hex(c.u));
        // sharedSecret returns an empty optional when it refuses an input, and ASSERT stops the
        // case before the dereference below.
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->toHex(), QByteArray(c.out));
    }
}

// Both public keys come from fixed private keys. The shared secret is then computed from each
// side, and the two results must agree, which is the property Session relies on.
TEST(SecurityVectors, X25519Rfc7748Section6_1) {
    const QByteArray alicePrivate =
            hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const QByteArray bobPrivate =
            hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const QByteArray alicePublic = SecurityManager::publicKeyOf(alicePrivate);
    const QByteArray bobPublic = SecurityManager::publicKeyOf(bobPrivate);
    EXPECT_EQ(alicePublic.toHex(),
              QByteArray("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    EXPECT_EQ(bobPublic.toHex(),
              QByteArray("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
    const QByteArray shared("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(SecurityManager::sharedSecret(alicePrivate, bobPublic)->toHex(), shared);
    EXPECT_EQ(SecurityManager::sharedSecret(bobPrivate, alicePublic)->toHex(), shared);
}

// md5Hex must return lowercase hex digests. The cases include an 80-character input, which spans
// more than one 64-byte MD5 block.
TEST(SecurityVectors, Md5Rfc1321Suite) {
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
            {"", "d41d8cd98f00b204e9800998ecf8427e"},
            {"a", "0cc175b9c0f1b6a831c399e269772661"},
            {"abc", "900150983cd24fb0d6963f7d28e17f72"},
            {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
            {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
            {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
             "d174ab98d277d9f5a5611c2c9f419d9f"},
            {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
             "0",
             "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // md5Hex is an instance method, so one manager is built; hashing needs no session.
    SecurityManager security;
    for (const auto& c : cases) {
        // Streaming c.input names the failing input in the test output.
        EXPECT_EQ(security.md5Hex(QByteArrayView(c.input)), c.digest) << c.input;
    }
}

// The key and IV are fixed with setSession instead of key agreement, so encryption must reproduce
// the four expected CBC ciphertext blocks exactly.
TEST(SecurityVectors, Aes128CbcSp800_38aF21) {
    SecurityManager security;
    ASSERT_TRUE(security.setSession(hex("2b7e151628aed2a6abf7158809cf4f3c"),
                                    hex("000102030405060708090a0b0c0d0e0f")));
    // The plaintext blocks are not UTF-8, so encrypt through the text entry.
    const QByteArray plain = hex("6bc1bee22e409f96e93d7e117393172a"
                                 "ae2d8a571e03ac9c9eb76fac45af8e51"
                                 "30c81c46a35ce411e5fbc1191a0a52ef"
                                 "f69f2445df4f9b17ad2b417be66c3710");
    const QByteArray cipher = hex("7649abac8119b246cee98e9b12e9197d"
                                  "5086cb9b507219ee95db113a917678b2"
                                  "73bed6b8e3c1743b7116e69e22229516"
                                  "3ff1caa1681fac09120eca307586e1a7");
    for (int round = 0; round < 2; ++round) { // the reused context starts afresh each call
        // encryption returns Base64 text, so it is decoded back to raw bytes before the
        // comparison.
        const auto sealed = security.encryption(plain);
        ASSERT_TRUE(sealed.has_value());
        const QByteArray raw = QByteArray::fromBase64(*sealed);
        // The 64 bytes of plaintext are a whole number of 16-byte blocks, so PKCS#7 appends a full
        // padding block: 64 + 16 = 80.
        ASSERT_EQ(raw.size(), 80) << "PKCS#7 adds a whole block";
        // Only the first 64 bytes are compared, because the last block encrypts the padding and
        // has no expected value.
        EXPECT_EQ(raw.left(64).toHex(), cipher.toHex());
    }
}

// The encode and decode pair is checked in both directions against the table. The strict decoding
// rules that decryption also relies on are then pinned down.
TEST(SecurityVectors, Base64Rfc4648Section10) {
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(SecurityManager::base64Encode(QByteArrayView(c.plain)), QByteArray(c.encoded));
        EXPECT_EQ(SecurityManager::base64Decode(QByteArrayView(c.encoded)), QByteArray(c.plain));
    }
    // '!' is outside the alphabet, so decoding yields no value at all rather than a shortened
    // result.
    EXPECT_FALSE(SecurityManager::base64Decode("Zm9v!").has_value());
    // Padding may be left out; nothing else outside the alphabet is taken,
    // even where a lenient decoder would skip it or read it as zero bits.
    EXPECT_EQ(SecurityManager::base64Decode("Zm9vYg"), QByteArray("foob"));
    // Each of these is refused: surrounding or trailing whitespace, '=' at the start or before the
    // end, three or four padding characters, padding followed by more data, and the URL-safe
    // characters '-' and '_'.
    for (const char* bad : {" Zm9v   ", "Zm9v\n\n\n\n", "\tZm9vYmFy\t\t\t", "Zm9vYg==Zm9v", "Zm=v",
                            "=Zm9", "Zm9vY===", "====", "Zm-_"}) {
        EXPECT_FALSE(SecurityManager::base64Decode(bad).has_value()) << bad;
    }
}

// Two key pairs are generated and checked for size, clamping, distinctness, and agreement with
// publicKeyOf.
TEST(KeyAgreement, FreshPairsAreClampedAndDistinct) {
    const X25519KeyPair a = SecurityManager::generateKeyPair();
    const X25519KeyPair b = SecurityManager::generateKeyPair();
    ASSERT_EQ(a.privateKey.size(), 32);
    ASSERT_EQ(a.publicKey.size(), 32);
    EXPECT_NE(a.privateKey, b.privateKey);
    // Clamping clears the low three bits of the first byte, which makes the scalar a multiple of
    // 8.
    EXPECT_EQ(static_cast<std::uint8_t>(a.privateKey[0]) & 7, 0);
    // In the last byte, bit 7 is cleared and bit 6 is set, so masking with 0xC0 leaves exactly
    // 0x40.
    EXPECT_EQ(static_cast<std::uint8_t>(a.privateKey[31]) & 0xC0, 0x40);
    // 32 bytes are 10 full 3-byte groups plus 2 bytes, giving 11 quads of 4 characters, 44 in all,
    // with one '='.
    EXPECT_EQ(a.publicKey.toBase64().size(), 44);
    // publicKeyOf recomputes the public half from the private half and must match the generated
    // pair.
    EXPECT_EQ(SecurityManager::publicKeyOf(a.privateKey), a.publicKey);
}

// Session has already run deriveSession on both halves, and they must agree on both key and IV.
TEST(KeyAgreement, BothHalvesDeriveTheSameKeyAndIv) {
    Session s;
    EXPECT_EQ(s.client.aesKey(), s.server.aesKey());
    EXPECT_EQ(s.client.aesIV(), s.server.aesIV());
    EXPECT_EQ(s.client.aesKey().size(), 16);
    // This counts the lowercase hex characters in the 16-byte key; 16 matches means every byte is
    // a hex digit.
    EXPECT_EQ(QString::fromLatin1(s.client.aesKey()).count(QRegularExpression("[0-9a-f]")), 16);
    // The IV is the first 16 characters of the 20-character salt "0123456789abcdefghij".
    EXPECT_EQ(s.client.aesIV(), QByteArray("0123456789abcdef"));

    // The key is the first 16 hex digits of MD5 over the secret's Base64 text.
    const QByteArray secret(32, '\x01');
    // A secret of 32 bytes of 0x01 is fixed so that the key formula can be recomputed here,
    // independent of key agreement.
    SecurityManager md5;
    // aesKeyFromSecret Base64-encodes the secret, hashes that text with MD5, and keeps the first
    // 16 of the 32 hex digits.
    EXPECT_EQ(SecurityManager::aesKeyFromSecret(secret),
              QByteArray::fromStdString(md5.md5Hex(secret.toBase64()).substr(0, 16)));
}

// For salts of 24, 16 and 10 characters, aesIVFromSalt keeps at most the first 16 characters and
// returns a shorter salt unchanged.
TEST(KeyAgreement, SaltGivesTheIv) {
    const struct {
        std::string salt;
        QByteArray ivText;
    } cases[] = {{"abcdefghijklmnopqrstuvwx", "abcdefghijklmnop"},
                 {"abcdefghijklmnop", "abcdefghijklmnop"},
                 {"abcdefghij", "abcdefghij"},
                 {"", ""}};
    const QByteArray key = "0123456789abcdef";
    for (const auto& c : cases) {
        EXPECT_EQ(SecurityManager::aesIVFromSalt(c.salt), c.ivText);
        // A short IV text is padded with zero bytes to the CBC block.
        SecurityManager fromSalt;
        SecurityManager padded;
        ASSERT_TRUE(fromSalt.setSession(key, SecurityManager::aesIVFromSalt(c.salt)));
        // For the 10-character salt this appends 6 zero bytes; for the 16- and 24-character salts
        // it appends none.
        ASSERT_TRUE(padded.setSession(key, c.ivText + QByteArray(16 - c.ivText.size(), '\0')));
        EXPECT_EQ(fromSalt.encryption(QByteArrayView("payload")),
                  padded.encryption(QByteArrayView("payload")))
                << c.salt;
    }
}

// A rejected peer key must leave the earlier session in place, so the working key is captured
// before any bad attempt.
TEST(KeyAgreement, BadPeerKeyKeepsThePreviousSession) {
    Session s;
    const QByteArray key = s.client.aesKey();
    const X25519KeyPair pair = SecurityManager::generateKeyPair();
    // The bad keys are Base64 of 31 bytes and of 33 bytes (wrong length), text that is not Base64,
    // and an empty string.
    for (const std::string& bad : {QByteArray(31, 'k').toBase64().toStdString(),
                                   QByteArray(33, 'k').toBase64().toStdString(),
                                   std::string("not base64!"), std::string()}) {
        QString error;
        EXPECT_FALSE(s.client.deriveSession(pair.privateKey, bad, "salt", &error));
        // deriveSession fills the optional error string whenever it returns false.
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(s.client.aesKey(), key);
    }
    // A low-order point gives an all-zero secret, which is refused.
    EXPECT_FALSE(s.client.deriveSession(pair.privateKey,
                                        QByteArray(32, '\0').toBase64().toStdString(), "salt"));
    EXPECT_EQ(s.client.aesKey(), key);
}

// The client seals with encryption2 and the server opens with decryption. The same bytes must come
// back, including non-ASCII text.
TEST(PayloadEncryption, RoundTripsAndRefusesBadInput) {
    Session s;
    const QByteArray payload = R"({"content":"你好","type":1})";
    // encryption2 returns the Base64 text of the CBC ciphertext, which is the form decryption
    // takes.
    const auto sealed = s.client.encryption2(payload);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(s.server.decryption(*sealed), payload);

    EXPECT_FALSE(s.client.encryption2(hex("c328")).has_value()) << "payload not UTF-8";
    EXPECT_FALSE(s.server.decryption("%%%").has_value()) << "not Base64";
    EXPECT_FALSE(s.server.decryption("").has_value());
    // These 15 bytes decode from valid Base64 but are not a multiple of the 16-byte block, so
    // decryption stops before CBC.
    EXPECT_FALSE(s.server.decryption(QByteArray(15, 'x').toBase64()).has_value())
            << "not whole blocks";
    SecurityManager other;
    // The two-character IV is accepted because setSession pads short IVs; only the key differs
    // from the session's.
    ASSERT_TRUE(other.setSession("ffffffffffffffff", "iv"));
    EXPECT_FALSE(other.decryption(*sealed).has_value()) << "wrong key breaks the padding";
    // Well-padded plaintext that is not UTF-8.
    SecurityManager raw;
    // An empty IV text is accepted. encryption, unlike encryption2, takes bytes that are not
    // UTF-8, so the ciphertext exists and decryption's own UTF-8 check is what refuses it.
    ASSERT_TRUE(raw.setSession("0123456789abcdef", ""));
    const auto notUtf8 = raw.encryption(hex("ff"));
    EXPECT_FALSE(raw.decryption(*notUtf8).has_value());

    // A manager that never received setSession or deriveSession refuses to work in either
    // direction.
    SecurityManager noSession;
    EXPECT_FALSE(noSession.encryption2(payload).has_value());
    EXPECT_FALSE(noSession.decryption(*sealed).has_value());
    // A 5-byte key is refused, and hasSession stays false afterwards.
    EXPECT_FALSE(noSession.setSession("short", "iv"));
    EXPECT_FALSE(noSession.hasSession());
}

// Against one real ciphertext, decryption accepts the padded and unpadded standard Base64 forms
// and refuses every other variant in the table.
TEST(PayloadEncryption, TakesBase64TextOnlyInItsStandardForms) {
    Session s;
    const QByteArray payload = R"({"type":1})"; // one block: the text ends in "=="
    const QByteArray sealed = *s.client.encryption2(payload);
    // The 10 bytes pad to one 16-byte block. Since 16 = 5×3 + 1, the Base64 text has 24 characters
    // ending in "==".
    ASSERT_TRUE(sealed.endsWith("=="));
    // Removing both '=' leaves 22 characters, which is the unpadded form.
    const QByteArray unpadded = sealed.chopped(2);
    QByteArray equalsInside = sealed;
    // Index 4 lies inside the first quad, so an '=' there is padding before the end.
    equalsInside[4] = '=';
    QByteArray wrongLetter = sealed;
    wrongLetter[4] = '-';
    QByteArray nulInside = sealed;
    nulInside[5] = '\0';
    QByteArray highByteInside = sealed;
    highByteInside[6] = '\xc3';
    const struct {
        const char* name;
        QByteArray text;
        bool accepted;
    } cases[] = {
            {"padded", sealed, true},
            {"padding left out", unpadded, true},
            {"leading space", " " + sealed, false},
            {"spaces around, whole quads", "   " + sealed + " ", false},
            {"trailing line feed", sealed + "\n", false},
            {"line feed inside", sealed.left(8) + "\n" + sealed.mid(8), false},
            {"'=' inside", equalsInside, false},
            {"URL-safe letter", wrongLetter, false},
            {"NUL inside", nulInside, false},
            {"byte over 0x7F inside", highByteInside, false},
            {"three '='", sealed + "=", false},
            {"block of padding", sealed + "====", false},
    };
    // For accepted forms the plaintext must also match, so a decode that is too lenient and yields
    // different bytes still fails.
    for (const auto& c : cases) {
        const std::optional<QByteArray> plain = s.server.decryption(c.text);
        EXPECT_EQ(plain.has_value(), c.accepted) << c.name;
        // plain is checked as well, so a wrongly refused accepted case reports a failure instead
        // of dereferencing an empty optional.
        if (c.accepted && plain) {
            EXPECT_EQ(*plain, payload) << c.name;
        }
    }
}

// The client codec encrypts a SEND and keys it with a msgKey, the server codec decodes it, and the
// server half checks the msgKey and decrypts.
TEST(PayloadEncryption, SendCheckedAndDecryptedByTheServerHalf) {
    Session s;
    PacketCodec clientCodec(CodecSide::Client, &s.client);
    PacketCodec serverCodec(CodecSide::Server, &s.server);
    SendPacket send;
    send.clientSeq = 12;
    send.channelID = "群1";
    send.channelType = 2;
    send.payload = R"({"content":"hi","type":1})";
    // encode works on the packet itself: it leaves payload as plain JSON and writes the msgKey
    // into send.
    const QByteArray bytes = clientCodec.encode(send);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(send.payload, QByteArray(R"({"content":"hi","type":1})"))
            << "packet keeps plain JSON";
    // The msgKey has 32 characters; the tamper below flips its first character between '0' and
    // '1'.
    EXPECT_EQ(send.msgKey.size(), 32u);

    auto received = std::dynamic_pointer_cast<SendPacket>(serverCodec.decode(bytes));
    ASSERT_NE(received, nullptr);
    // On the wire the payload equals encryption2 of the plain JSON. Equal output for equal input
    // shows that encryption with the fixed session IV is deterministic.
    EXPECT_EQ(received->payload, s.client.encryption2(send.payload));
    EXPECT_TRUE(s.server.checkSendMsgKey(*received));
    EXPECT_EQ(s.server.decryption(received->payload), send.payload);

    // Every bound field is covered by the msgKey.
    const std::vector<std::pair<const char*, std::function<void(SendPacket&)>>> tampers = {
            {"clientSeq", [](SendPacket& p) { p.clientSeq += 1; }},
            {"clientMsgNo", [](SendPacket& p) { p.clientMsgNo[0] ^= 1; }},
            {"channelID", [](SendPacket& p) { p.channelID += "x"; }},
            {"channelType", [](SendPacket& p) { p.channelType = 1; }},
            {"payload", [](SendPacket& p) { p.payload[3] = p.payload[3] == 'A' ? 'B' : 'A'; }},
            {"msgKey", [](SendPacket& p) { p.msgKey[0] = p.msgKey[0] == '0' ? '1' : '0'; }},
    };
    // Each tamper changes one field of a fresh copy of the genuine packet by a small step, such as
    // payload[3] swapped between 'A' and 'B'. Only the msgKey check can catch these.
    for (const auto& [name, tamper] : tampers) {
        SendPacket copy = *received;
        tamper(copy);
        EXPECT_FALSE(s.server.checkSendMsgKey(copy)) << name;
    }
}

// This mirrors the SEND case: the server codec encrypts and keys a RECV, the client codec decodes
// it, and the client half checks the msgKey and decrypts.
TEST(PayloadEncryption, RecvEncryptedByTheServerHalfCheckedByTheClient) {
    Session s;
    PacketCodec clientCodec(CodecSide::Client, &s.client);
    PacketCodec serverCodec(CodecSide::Server, &s.server);
    RecvPacket recv;
    recv.fromUID = "u1";
    recv.channelID = "g1";
    recv.channelType = 2;
    recv.clientMsgNo = "cmn";
    // The largest 64-bit unsigned value makes messageID use all 64 bits.
    recv.messageID = 18446744073709551615ull;
    recv.messageSeq = 100;
    recv.timestamp = 1700000000;
    recv.payload = R"({"content":"你好","type":1})";
    const QByteArray bytes = serverCodec.encode(recv);
    ASSERT_FALSE(bytes.isEmpty());

    auto received = std::dynamic_pointer_cast<RecvPacket>(clientCodec.decode(bytes));
    ASSERT_NE(received, nullptr);
    EXPECT_TRUE(s.client.checkRecvMsgKey(*received));
    EXPECT_EQ(s.client.decryption(received->payload), recv.payload);

    // Each tamper alters exactly one field of a copy, and every one of them must make
    // checkRecvMsgKey fail.
    const std::vector<std::pair<const char*, std::function<void(RecvPacket&)>>> tampers = {
            {"payload", [](RecvPacket& p) { p.payload[0] = p.payload[0] == 'A' ? 'B' : 'A'; }},
            {"clientMsgNo", [](RecvPacket& p) { p.clientMsgNo = "cmm"; }},
            {"messageSeq", [](RecvPacket& p) { p.messageSeq = 101; }},
            {"timestamp", [](RecvPacket& p) { p.timestamp += 1; }},
            {"messageID", [](RecvPacket& p) { p.messageID -= 1; }},
            {"fromUID", [](RecvPacket& p) { p.fromUID = "u2"; }},
            {"channelID", [](RecvPacket& p) { p.channelID = "g2"; }},
            {"channelType", [](RecvPacket& p) { p.channelType = 1; }},
    };
    for (const auto& [name, tamper] : tampers) {
        RecvPacket copy = *received;
        tamper(copy);
        EXPECT_FALSE(s.client.checkRecvMsgKey(copy)) << name;
    }
}

// One codec encodes the same SEND under two sessions, switching managers with setSecurityManager
// in between.
TEST(PayloadEncryption, SameSendInTwoSessionsDiffersOnlyInCipherAndKey) {
    SendPacket send;
    send.clientSeq = 3;
    send.channelID = "u2";
    send.channelType = 1;
    send.payload = R"({"type":1})";
    Session first;
    PacketCodec codec(CodecSide::Client, &first.client);
    const QByteArray a = codec.encode(send);
    // encode overwrites send.msgKey, so the first key is saved before the second encode.
    const std::string keyA = send.msgKey;
    Session second;
    codec.setSecurityManager(&second.client);
    const QByteArray b = codec.encode(send);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_NE(keyA, send.msgKey);

    // A server codec without a security manager still decodes the header fields; only the payload
    // stays encrypted.
    PacketCodec server(CodecSide::Server);
    auto pa = std::dynamic_pointer_cast<SendPacket>(server.decode(a));
    auto pb = std::dynamic_pointer_cast<SendPacket>(server.decode(b));
    // clientSeq and clientMsgNo are equal because the packet is reused; only the ciphertext and
    // the msgKey depend on the session.
    EXPECT_EQ(pa->clientSeq, pb->clientSeq);
    EXPECT_EQ(pa->clientMsgNo, pb->clientMsgNo);
    EXPECT_NE(pa->payload, pb->payload);
    // The second session's server half opens the second payload.
    EXPECT_EQ(second.server.decryption(pb->payload), send.payload);
}

// With no session, encode returns empty bytes and reports a reason through error instead of
// producing a packet.
TEST(PayloadEncryption, SendBeforeAnySessionIsNotEncoded) {
    SecurityManager none;
    PacketCodec codec(CodecSide::Client, &none);
    SendPacket send;
    send.payload = "{}";
    QString error;
    EXPECT_TRUE(codec.encode(send, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// The requested lengths are 0, 1, 32 and 33 digits. Odd counts must come back exact, not rounded
// to whole bytes.
TEST(SecureRandomValues, HexDigits) {
    for (int n : {0, 1, 32, 33}) {
        const std::string h = SecureRandom::hex(n);
        EXPECT_EQ(h.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    // Two 32-digit draws are expected to differ.
    EXPECT_NE(SecureRandom::hex(32), SecureRandom::hex(32));
}
