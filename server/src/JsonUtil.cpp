/*
 * Reads fields out of parsed JSON without ever throwing. Each accessor returns std::nullopt when
 * the value is not an object, the key is absent or the stored type does not match. qstr and num
 * turn that absence into a caller-chosen fallback. Integers are taken from nlohmann's own signed
 * or unsigned integer kinds and range-checked on conversion, so a float or an out-of-range value
 * counts as missing.
 */
#include "JsonUtil.h"

namespace zel::server::json {

std::optional<Json> parse(const QByteArray& bytes) {
    // The fourth argument turns exceptions off and the null callback skips filtering, so malformed
    // input comes back as a discarded value instead of throwing.
    Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> str(const Json& obj, const char* key) {
    if (!obj.is_object()) {
        return std::nullopt;
    }
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<std::int64_t> i64(const Json& obj, const char* key) {
    if (!obj.is_object()) {
        return std::nullopt;
    }
    auto it = obj.find(key);
    if (it == obj.end()) {
        return std::nullopt;
    }
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        // An unsigned value such as 2^63 has no int64 form; it is refused rather than cast to a
        // negative number.
        if (v > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer()) {
        return it->get<std::int64_t>();
    }
    // Floats, strings, booleans and other kinds all end here as missing.
    return std::nullopt;
}

std::optional<std::uint64_t> u64(const Json& obj, const char* key) {
    if (!obj.is_object()) {
        return std::nullopt;
    }
    auto it = obj.find(key);
    if (it == obj.end()) {
        return std::nullopt;
    }
    if (it->is_number_unsigned()) {
        return it->get<std::uint64_t>();
    }
    if (it->is_number_integer()) {
        auto v = it->get<std::int64_t>();
        // A negative value such as -1 would wrap to 2^64-1, so it is refused.
        if (v < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(v);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> idField(const Json& obj, const char* key) {
    if (auto v = u64(obj, key)) {
        return v;
    }
    auto text = str(obj, key);
    // The largest uint64, 18446744073709551615, has 20 digits, so longer text cannot hold one.
    // toULongLong clears ok on non-digits and on overflow. A negative JSON integer fails u64 and
    // then str, so it is refused too.
    if (!text || text->empty() || text->size() > 20) {
        return std::nullopt;
    }
    bool ok = false;
    auto v = QString::fromStdString(*text).toULongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return v;
}

std::optional<std::vector<std::string>> strList(const Json& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    // An empty array gives an empty vector, not nullopt.
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_string()) {
            return std::nullopt;
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

QString qstr(const Json& obj, const char* key, const QString& fallback) {
    auto v = str(obj, key);
    return v ? QString::fromStdString(*v) : fallback;
}

std::int64_t num(const Json& obj, const char* key, std::int64_t fallback) {
    auto v = i64(obj, key);
    return v ? *v : fallback;
}

QByteArray dump(const Json& value) {
    // Invalid UTF-8 from stored text is replaced rather than thrown on.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace zel::server::json
