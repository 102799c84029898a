#pragma once

#include "SemanticVersion.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>

namespace zel {

// The update server's answer to an update check, reduced to the download for
// one platform.
struct ReleaseManifest {
    QString versionText; // as the server wrote it
    SemanticVersion version;
    QString notes;
    QString pubDateText; // RFC 3339, empty when absent
    QDateTime pubDate;
    bool withElevatedTask = false;
    QUrl url;
    QString signature; // Base64 text of a minisign signature file

    // Parses the manifest JSON for the download of `platformKey`
    // ("<target>-<arch>", e.g. "linux-x86_64"). The download comes from
    // "platforms"[platformKey] when that entry exists, else from the top-level
    // "url" and "signature". Malformed JSON, a field of the wrong type, an
    // invalid version or date, or no URL or signature for the platform give
    // nothing and an error text.
    static std::optional<ReleaseManifest> parse(const QByteArray& json, const QString& platformKey,
                                                QString& error);
};

} // namespace zel
