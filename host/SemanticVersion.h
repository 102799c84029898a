#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zel {

// A semantic version (MAJOR.MINOR.PATCH[-pre-release][+build]) ordered by
// semver precedence; build metadata does not take part in the order.
struct SemanticVersion {
    quint64 major = 0;
    quint64 minor = 0;
    quint64 patch = 0;
    QStringList preRelease;
    QString build;

    // Accepts an optional leading "v" ("v1.0.1"), as release servers often
    // write it. Nothing for anything that is not a semantic version.
    static std::optional<SemanticVersion> parse(const QString& text);

    // <0, 0, >0 like strcmp.
    static int compare(const SemanticVersion& a, const SemanticVersion& b);

    friend bool operator<(const SemanticVersion& a, const SemanticVersion& b) {
        return compare(a, b) < 0;
    }
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) {
        return compare(a, b) == 0;
    }
};

} // namespace zel
