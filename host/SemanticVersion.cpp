/*
 * Parses version text with a regular expression and then validates each numeric part and
 * identifier. compare orders two versions by major, minor and patch, then by their pre-release
 * identifiers, and ignores build metadata.
 */
#include "SemanticVersion.h"

#include <QRegularExpression>

namespace zel {

namespace {

bool isNumeric(const QString& s) {
    for (const QChar c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return !s.isEmpty();
}

// Digits without a leading zero (except "0" itself), small enough for 64 bits.
std::optional<quint64> parseNumber(const QString& s) {
    // Rejects a leading zero ("01") and more than 18 digits, which keeps the value below the
    // quint64 limit. "0" and "10" pass.
    if (!isNumeric(s) || (s.size() > 1 && s[0] == '0') || s.size() > 18)
        return std::nullopt;
    return s.toULongLong();
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
            "^v?([0-9]+)\\.([0-9]+)\\.([0-9]+)(?:-([0-9A-Za-z.-]+))?(?:\\+([0-9A-Za-z.-]+))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    SemanticVersion v;
    const auto major = parseNumber(m.captured(1));
    const auto minor = parseNumber(m.captured(2));
    const auto patch = parseNumber(m.captured(3));
    if (!major || !minor || !patch)
        return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (m.hasCaptured(4)) {
        v.preRelease = m.captured(4).split('.');
        for (const QString& id : v.preRelease) {
            // An empty identifier (from "alpha..1") or a numeric one with a leading zero
            // ("1.0.0-rc.01") makes the whole version invalid.
            if (id.isEmpty() || (isNumeric(id) && !parseNumber(id)))
                return std::nullopt;
        }
    }
    if (m.hasCaptured(5)) {
        v.build = m.captured(5);
        for (const QString& id : v.build.split('.')) {
            if (id.isEmpty())
                return std::nullopt;
        }
    }
    return v;
}

int SemanticVersion::compare(const SemanticVersion& a, const SemanticVersion& b) {
    const auto cmp = [](quint64 x, quint64 y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = cmp(a.major, b.major))
        return c;
    if (int c = cmp(a.minor, b.minor))
        return c;
    if (int c = cmp(a.patch, b.patch))
        return c;
    // A release ranks above any of its pre-releases.
    if (a.preRelease.isEmpty() || b.preRelease.isEmpty())
        return cmp(a.preRelease.isEmpty() ? 1 : 0, b.preRelease.isEmpty() ? 1 : 0);
    // This point is reached only when both sides have pre-release identifiers, which are compared
    // pairwise up to the length of the shorter list.
    const qsizetype n = std::min(a.preRelease.size(), b.preRelease.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString& x = a.preRelease[i];
        const QString& y = b.preRelease[i];
        const bool xn = isNumeric(x), yn = isNumeric(y);
        int c = 0;
        // Numeric identifiers compare as numbers, so rc.2 < rc.10. Alphanumeric ones compare as
        // strings, so alpha < beta.
        if (xn && yn)
            c = cmp(x.toULongLong(), y.toULongLong());
        else if (xn != yn)
            c = xn ? -1 : 1; // numeric identifiers rank below alphanumeric ones
        else
            c = x.compare(y) < 0 ? -1 : (x.compare(y) > 0 ? 1 : 0);
        if (c)
            return c;
    }
    // When all shared identifiers are equal, the longer list wins: 1.0.0-alpha < 1.0.0-alpha.1.
    return cmp(quint64(a.preRelease.size()), quint64(b.preRelease.size()));
}

} // namespace zel
