#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace zel {

// JSON value of payloads and server records; keeps key order as written.
using Json = nlohmann::ordered_json;

// Typed reads of outside JSON. A field of the wrong type counts as missing,
// and 64-bit integers never pass through a double.
class JsonUtil {
public:
    // The member, or null when obj is not an object or lacks the key.
    static const Json* field(const Json& obj, std::string_view key);
    static std::optional<QString> string(const Json& obj, std::string_view key);
    // An integer; a float counts only when it is integral and in range.
    static std::optional<std::int64_t> integer(const Json& obj, std::string_view key);
    // An integer that fits an int.
    static std::optional<int> int32(const Json& obj, std::string_view key);
    // Any number, truncated toward zero and clamped to the int range.
    static std::optional<int> number(const Json& obj, std::string_view key);
    static std::optional<bool> boolean(const Json& obj, std::string_view key);
    // An id carried as a string or as an integer (exact decimal text).
    static std::optional<QString> idString(const Json& obj, std::string_view key);
    // The string elements of an array; none when the field is not an array.
    static std::optional<QStringList> stringList(const Json& obj, std::string_view key);

    static QString toQString(const std::string& utf8) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
    static std::string toStd(const QString& text) { return text.toStdString(); }
    // Compact JSON text, invalid UTF-8 replaced rather than thrown on.
    static std::string dump(const Json& value);
    // Deepest nesting of arrays and objects that parse accepts; copying and
    // writing JSON recurse, so deeper outside input could exhaust the stack.
    static constexpr int maxDepth = 100;
    // Parses UTF-8 JSON text; none when it is not valid JSON or nests deeper
    // than maxDepth. Never throws.
    static std::optional<Json> parse(std::string_view text);
};

} // namespace zel
