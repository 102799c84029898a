/*
 * Turns the update server's JSON into a ReleaseManifest for one platform. Fields are checked in a
 * fixed order, and parsing stops at the first problem with an error text. The parse runs without
 * exceptions. readString gives each string field one of three outcomes, so a required field can
 * report that it is absent while an optional one only rejects a wrong type. The download url and
 * signature both come from a single source object: either the platform's entry or the top level.
 */
#include "ReleaseManifest.h"

#include <nlohmann/json.hpp>

namespace zel {

namespace {

using json = nlohmann::json;

// readString folds null into Missing, so "notes": null behaves like no notes at all.
enum class Field { Missing, Ok, WrongType };

// Reads an optional string field; null counts as missing.
Field readString(const json& obj, const char* key, QString& out) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return Field::Missing;
    if (!it->is_string())
        return Field::WrongType;
    out = QString::fromStdString(it->get<std::string>());
    return Field::Ok;
}

QString wrongType(const char* key, const char* expected) {
    return QStringLiteral("release manifest: \"%1\" is not %2")
            .arg(QString::fromLatin1(key), QString::fromLatin1(expected));
}

} // namespace

std::optional<ReleaseManifest> ReleaseManifest::parse(const QByteArray& bytes,
                                                      const QString& platformKey, QString& error) {
    // The non-throwing parse marks bad input as a discarded value instead of raising an exception.
    const json doc = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded()) {
        error = QStringLiteral("release manifest: not valid JSON");
        return std::nullopt;
    }
    if (!doc.is_object()) {
        error = QStringLiteral("release manifest: not a JSON object");
        return std::nullopt;
    }

    ReleaseManifest m;
    switch (readString(doc, "version", m.versionText)) {
    case Field::Missing:
        error = QStringLiteral("release manifest: no \"version\"");
        return std::nullopt;
    case Field::WrongType:
        error = wrongType("version", "a string");
        return std::nullopt;
    case Field::Ok:
        break;
    }
    // The text is kept exactly as written in versionText, and a leading "v" is accepted by the
    // parser.
    const auto version = SemanticVersion::parse(m.versionText);
    if (!version) {
        error = QStringLiteral("release manifest: \"%1\" is not a semantic version")
                        .arg(m.versionText);
        return std::nullopt;
    }
    m.version = *version;

    if (readString(doc, "notes", m.notes) == Field::WrongType) {
        error = wrongType("notes", "a string");
        return std::nullopt;
    }

    const Field date = readString(doc, "pub_date", m.pubDateText);
    if (date == Field::WrongType) {
        error = wrongType("pub_date", "a string");
        return std::nullopt;
    }
    if (date == Field::Ok) {
        // A date-time with no "Z" or offset is parsed as local time and rejected below, as is one
        // that does not parse at all.
        m.pubDate = QDateTime::fromString(m.pubDateText, Qt::ISODateWithMs);
        // RFC 3339 always names the offset ("Z" or "+08:00").
        if (!m.pubDate.isValid() || m.pubDate.timeSpec() == Qt::LocalTime) {
            error = QStringLiteral("release manifest: \"pub_date\" is not an RFC 3339 date-time");
            return std::nullopt;
        }
    }

    if (const auto it = doc.find("with_elevated_task"); it != doc.end() && !it->is_null()) {
        if (!it->is_boolean()) {
            error = wrongType("with_elevated_task", "a boolean");
            return std::nullopt;
        }
        m.withElevatedTask = it->get<bool>();
    }

    // The download: the platform's own entry wins over the top-level one.
    const json* source = &doc;
    if (const auto platforms = doc.find("platforms");
        platforms != doc.end() && !platforms->is_null()) {
        if (!platforms->is_object()) {
            error = wrongType("platforms", "an object");
            return std::nullopt;
        }
        // An entry for the platform replaces the top level entirely. For example, if the platform
        // entry has a url but no signature, the top-level signature is not used and parsing fails.
        if (const auto entry = platforms->find(platformKey.toStdString());
            entry != platforms->end()) {
            if (!entry->is_object()) {
                error = QStringLiteral("release manifest: the entry for %1 is not an object")
                                .arg(platformKey);
                return std::nullopt;
            }
            source = &*entry;
        }
    }
    QString url;
    // Both fields are read before either is judged, so a wrong-typed url is reported ahead of a
    // wrong-typed signature.
    const Field urlField = readString(*source, "url", url);
    const Field sigField = readString(*source, "signature", m.signature);
    if (urlField == Field::WrongType) {
        error = wrongType("url", "a string");
        return std::nullopt;
    }
    if (sigField == Field::WrongType) {
        error = wrongType("signature", "a string");
        return std::nullopt;
    }
    // A url made only of whitespace counts as missing.
    if (urlField == Field::Missing || url.trimmed().isEmpty()) {
        error = QStringLiteral("release manifest: no download URL for %1").arg(platformKey);
        return std::nullopt;
    }
    if (sigField == Field::Missing || m.signature.trimmed().isEmpty()) {
        error = QStringLiteral("release manifest: no signature for %1").arg(platformKey);
        return std::nullopt;
    }
    m.url = QUrl(url.trimmed(), QUrl::StrictMode);
    // Relative references such as a bare file name are rejected, since there is no base address to
    // resolve them against.
    if (!m.url.isValid() || m.url.isRelative()) {
        error = QStringLiteral("release manifest: \"%1\" is not a download URL").arg(url);
        return std::nullopt;
    }
    return m;
}

} // namespace zel
