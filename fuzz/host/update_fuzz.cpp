// Feeds arbitrary bytes to the manifest parser and to the signature check: both
// read what an update server (or anyone in between) sends.
#include "Minisign.h"
#include "ReleaseManifest.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace {

// A fixed, valid public key: the signature side is then checked against real
// key material, so the parser gets past the key and into the signature.
const zel::Minisign::PublicKey& fixedKey() {
    static const zel::Minisign::PublicKey key = [] {
        QString error;
        return zel::Minisign::parsePublicKey(
                       QStringLiteral("RWQVTq9OZo+sMnjioSyu3MeVPGsIYc6DPsEVREwlJ17VIVRLKUr4KV3H"),
                       error)
                .value_or(zel::Minisign::PublicKey{});
    }();
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto manifest = zel::ReleaseManifest::parse(bytes, QStringLiteral("linux-x86_64"), error);
    if (manifest && (manifest->url.isEmpty() || manifest->signature.isEmpty()))
        __builtin_trap(); // a manifest without a download must be refused

    // The same bytes as a signature (text or Base64) over a small file.
    static const QByteArray file("zelchat release\n");
    if (zel::Minisign::verifyData(fixedKey(), QString::fromUtf8(bytes), file, error))
        __builtin_trap(); // nothing random verifies against a fixed key
    QString keyError;
    (void)zel::Minisign::parsePublicKey(QString::fromUtf8(bytes), keyError);
    return 0;
}
