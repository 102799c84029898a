/*
 * Tests the Minisign verifier against keys and signatures made by the minisign tool through
 * MinisignKeys. The fixture parses the generated public key once in SetUp. Its verifyFile writes
 * the data to one fixed file in a temporary folder before calling Minisign::verifyFile, so each
 * call overwrites the previous package. The cases cover the accepted key and signature forms, the
 * key id text and both signing algorithms. They also cover refusals for changed data, comments,
 * signatures and keys.
 */
#include "Minisign.h"
#include "MinisignKeys.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using zel::Minisign;
using zel::test::MinisignKeys;

namespace {

class MinisignTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the minisign tool no key pair exists, and a fatal failure in SetUp stops gtest
        // from running the test body.
        ASSERT_TRUE(keys.ok());
        QString error;
        auto parsed = Minisign::parsePublicKey(keys.publicKeyBase64(), error);
        ASSERT_TRUE(parsed.has_value()) << error.toStdString();
        key = *parsed;
    }

    // Writes `data` to a file and verifies it against `signature`.
    bool verifyFile(const QByteArray& data, const QString& signature, QString& error) {
        const QString path = dir.filePath("package.deb");
        QFile f(path);
        // Truncate matters because a shorter payload must not keep bytes from an earlier, longer
        // write.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        f.close();
        return Minisign::verifyFile(key, signature, path, error);
    }

    MinisignKeys keys;
    Minisign::PublicKey key;
    QTemporaryDir dir;
    // 22 bytes repeated 5000 times, 110000 bytes in all.
    const QByteArray payload = QByteArray("zelchat 1.0.1 package\n").repeated(5000);
};

TEST_F(MinisignTest, PublicKeyFormsAndKeyId) {
    const QByteArray file = keys.publicKeyFile();
    // The key file's first line is the untrusted comment and its second line is the Base64 key.
    // The three forms below are therefore the Base64 of the whole file, the file text and the bare
    // key line.
    const QString keyLine = QString::fromLatin1(file.split('\n').value(1));
    // minisign names the key id in the untrusted comment.
    const QString comment = QString::fromLatin1(file.split('\n').value(0));
    for (const QString& form : {keys.publicKeyBase64(), QString::fromLatin1(file), keyLine}) {
        QString error;
        const auto parsed = Minisign::parsePublicKey(form, error);
        ASSERT_TRUE(parsed.has_value()) << error.toStdString();
        EXPECT_EQ(parsed->key, key.key);
        EXPECT_TRUE(comment.endsWith(parsed->keyIdText())) << comment.toStdString();
    }
    // Refused forms are empty text, plain words, a key line cut to 20 characters and a Base64
    // value far too short for a key. Each refusal must also set an error.
    for (const QString& bad : {QString(), QString("not a key"), keyLine.left(20),
                               QString::fromLatin1(QByteArray("RW").toBase64())}) {
        QString error;
        EXPECT_FALSE(Minisign::parsePublicKey(bad, error).has_value()) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(MinisignKeyIdTest, PrintsTheLittleEndianNumberWithoutLeadingZeros) {
    struct Case {
        std::array<unsigned char, 8> id;
        const char* text;
    };
    // The first byte is the least significant one. For {0x0F, 0, …} the value is 15, printed as F
    // with the leading zeros dropped.
    const Case cases[] = {
            {{0xB8, 0xA7, 0x3F, 0xFB, 0xA7, 0x6F, 0x8D, 0x0C}, "C8D6FA7FB3FA7B8"},
            {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x80}, "8007060504030201"},
            {{0x0F, 0, 0, 0, 0, 0, 0, 0}, "F"},
            {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
    };
    for (const Case& c : cases) {
        Minisign::PublicKey key;
        key.keyId = c.id;
        EXPECT_EQ(key.keyIdText().toStdString(), c.text);
    }
}

TEST_F(MinisignTest, AcceptsBothAlgorithmsAsFileTextOrBase64) {
    // Each signature, from either algorithm, is tried both as the file text and as its Base64. It
    // is checked through both the file path and the in-memory path.
    for (const bool legacy : {false, true}) {
        const QByteArray sig = keys.sign(payload, legacy);
        ASSERT_FALSE(sig.isEmpty());
        EXPECT_TRUE(sig.contains('\n'));
        for (const QString& form : {QString::fromLatin1(sig.toBase64()), QString::fromUtf8(sig)}) {
            QString error;
            EXPECT_TRUE(verifyFile(payload, form, error)) << legacy << error.toStdString();
            EXPECT_TRUE(Minisign::verifyData(key, form, payload, error))
                    << legacy << error.toStdString();
        }
    }
}

TEST_F(MinisignTest, RefusesTamperedFilesOtherKeysAndDamagedSignatures) {
    MinisignKeys otherKeys;
    ASSERT_TRUE(otherKeys.ok());
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "Ed" : "ED");
        const QByteArray sig = keys.sign(payload, legacy);
        const QString sig64 = QString::fromLatin1(sig.toBase64());
        QString error;

        QByteArray tampered = payload;
        // Flipping the lowest bit of the middle byte keeps the size, so only the signature check
        // can catch it; the next check appends one byte instead.
        tampered[tampered.size() / 2] = tampered[tampered.size() / 2] ^ 1;
        EXPECT_FALSE(verifyFile(tampered, sig64, error));
        EXPECT_TRUE(error.contains("does not match")) << error.toStdString();
        EXPECT_FALSE(verifyFile(payload + "x", sig64, error));

        const QString otherSig = QString::fromLatin1(otherKeys.sign(payload, legacy).toBase64());
        EXPECT_FALSE(verifyFile(payload, otherSig, error));
        EXPECT_TRUE(error.contains("another key")) << error.toStdString();

        // Half of a Base64 signature, a signature text missing its last 20 bytes, and an empty
        // signature are all refused.
        EXPECT_FALSE(verifyFile(payload, sig64.left(sig64.size() / 2), error));
        EXPECT_FALSE(verifyFile(payload, QString::fromLatin1(sig.left(sig.size() - 20)), error));
        EXPECT_FALSE(verifyFile(payload, QString(), error));

        // A trusted comment changed after signing breaks the global signature.
        QByteArray relabeled = sig;
        relabeled.replace("file:update.deb", "file:other.deb");
        ASSERT_NE(relabeled, sig);
        EXPECT_FALSE(verifyFile(payload, QString::fromUtf8(relabeled), error));
        EXPECT_TRUE(error.contains("trusted comment")) << error.toStdString();

        // A flipped bit in the signature itself.
        QList<QByteArray> lines = sig.split('\n');
        // The blob holds two algorithm bytes, the eight-byte key id and the 64-byte signature.
        // Byte 20 therefore lies inside the signature, and the key id still matches.
        QByteArray blob = QByteArray::fromBase64(lines[1]);
        blob[20] = blob[20] ^ 0x40;
        lines[1] = blob.toBase64();
        EXPECT_FALSE(verifyFile(payload, QString::fromUtf8(lines.join('\n')), error));
    }
}

TEST_F(MinisignTest, MissingFileIsAnError) {
    const QString sig = QString::fromLatin1(keys.sign(payload, false).toBase64());
    QString error;
    // A valid signature is paired with a path that was never written, so the failure can only come
    // from reading the file.
    EXPECT_FALSE(Minisign::verifyFile(key, sig, dir.filePath("absent.deb"), error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
