/*
 * Reads typed values out of nlohmann ordered JSON without throwing. field finds the member, and
 * each typed reader returns none when it is missing or has the wrong type. integer, int32, number
 * and idString check the library's unsigned, integer and float kinds separately, so 64-bit
 * integers are read exactly. parse first scans the text for nesting deeper than maxDepth, then
 * parses with exceptions turned off.
 */
#include "sdk/model/JsonUtil.h"

#include <cmath>
#include <limits>

namespace zel {

const Json* JsonUtil::field(const Json& obj, std::string_view key) {
    // A non-object gives null, so a lookup on an array or scalar simply misses.
    if (!obj.is_object()) {
        return nullptr;
    }
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::optional<QString> JsonUtil::string(const Json& obj, std::string_view key) {
    const Json* value = field(obj, key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return toQString(value->get_ref<const std::string&>());
}

std::optional<std::int64_t> JsonUtil::integer(const Json& obj, std::string_view key) {
    const Json* value = field(obj, key);
    if (!value) {
        return std::nullopt;
    }
    // Non-negative integers may be stored unsigned; above INT64_MAX, e.g. 18446744073709551615,
    // gives none.
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(v);
    }
    if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // 2^63 bounds: beyond them the value cannot be an int64.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

std::optional<int> JsonUtil::int32(const Json& obj, std::string_view key) {
    const std::optional<std::int64_t> value = integer(obj, key);
    // Out of range gives none rather than clamping, unlike number: 3000000000 gives none.
    if (!value || *value < std::numeric_limits<int>::min() ||
        *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

std::optional<int> JsonUtil::number(const Json& obj, std::string_view key) {
    const Json* value = field(obj, key);
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    double d = 0;
    if (value->is_number_unsigned()) {
        d = static_cast<double>(value->get<std::uint64_t>());
    } else if (value->is_number_integer()) {
        d = static_cast<double>(value->get<std::int64_t>());
    } else {
        d = value->get<double>();
    }
    if (!std::isfinite(d)) {
        return std::nullopt;
    }
    // Truncates toward zero, so -2.7 gives -2; 1e10 then clamps to INT_MAX, while NaN or infinity
    // gave none above.
    d = std::trunc(d);
    if (d > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (d < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(d);
}

std::optional<bool> JsonUtil::boolean(const Json& obj, std::string_view key) {
    const Json* value = field(obj, key);
    if (!value || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<QString> JsonUtil::idString(const Json& obj, std::string_view key) {
    const Json* value = field(obj, key);
    if (!value) {
        return std::nullopt;
    }
    // Floats and booleans are not ids: 12.0 gives none.
    if (value->is_string()) {
        return toQString(value->get_ref<const std::string&>());
    }
    if (value->is_number_unsigned()) {
        // Read as an integer and written in decimal, so 9007199254740993 keeps every digit.
        return QString::number(value->get<std::uint64_t>());
    }
    if (value->is_number_integer()) {
        return QString::number(value->get<std::int64_t>());
    }
    return std::nullopt;
}

std::optional<QStringList> JsonUtil::stringList(const Json& obj, std::string_view key) {
    const Json* value = field(obj, key);
    if (!value || !value->is_array()) {
        return std::nullopt;
    }
    QStringList list;
    list.reserve(static_cast<qsizetype>(value->size()));
    for (const Json& element : *value) {
        // Non-string elements are dropped: ["a",1,"b"] gives {"a","b"}.
        if (element.is_string()) {
            list.append(toQString(element.get_ref<const std::string&>()));
        }
    }
    return list;
}

std::string JsonUtil::dump(const Json& value) {
    // Indent -1 is compact output; false leaves non-ASCII text unescaped.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

bool nestsTooDeep(std::string_view text) {
    // Nesting never exceeds the number of opening brackets; counting them is
    // much cheaper than following strings, and settles nearly every payload.
    std::size_t opening = 0;
    for (const char c : text) {
        opening += static_cast<std::size_t>(c == '{') + static_cast<std::size_t>(c == '[');
    }
    // Brackets inside strings are counted too, so this only overcounts; "[[1]]" has 2 and returns
    // false at once.
    if (opening <= static_cast<std::size_t>(JsonUtil::maxDepth)) {
        return false;
    }
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // Stops as soon as the 101st level opens, before the rest of the text.
            if (++depth > JsonUtil::maxDepth) {
                return true;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

} // namespace

std::optional<Json> JsonUtil::parse(std::string_view text) {
    if (nestsTooDeep(text)) {
        return std::nullopt;
    }
    // With exceptions off, invalid text yields a discarded value instead of throwing.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

} // namespace zel
