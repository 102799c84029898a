#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace zel {

// Registers the embedded assets with Qt's resource system. Static libraries
// do not do that by themselves: call once before the first lookup (safe to
// call again).
void initAssets();

// Read-only table of the pictures, icons and sounds built into the program,
// looked up by the addresses the interface uses ("/logo.png",
// "./emoji/0_0.png", "./identity_icon/official.png", ...).
class AssetStore {
public:
    // Asset name an address points at ("emoji/0_0.png"): only the path counts
    // (origin, query and fragment are cut off), a final "/" is dropped,
    // percent-escapes are decoded and a leading "./" or "/" is ignored.
    // Empty when the address cannot name an asset (empty, "..", "//", ...).
    static QString normalize(const QString& address);

    // Qt resource path of the asset (":/zelassets/emoji/0_0.png"), or empty
    // when there is no such asset. Missing assets have no fallback.
    static QString resourcePath(const QString& address);

    static bool contains(const QString& address) { return !resourcePath(address).isEmpty(); }

    // The asset's bytes, or nothing when it is missing.
    static std::optional<QByteArray> read(const QString& address);

    // Every asset name, sorted.
    static QStringList names();
};

} // namespace zel
