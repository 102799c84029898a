#pragma once

// Reading JSON that came from outside: a field of the wrong type counts as
// missing, and 64-bit integers never pass through a double.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::server {

using Json = nlohmann::ordered_json;

namespace json {

// Parses a request body; std::nullopt when it is not JSON.
std::optional<Json> parse(const QByteArray& bytes);

std::optional<std::string> str(const Json& obj, const char* key);
std::optional<std::int64_t> i64(const Json& obj, const char* key);
std::optional<std::uint64_t> u64(const Json& obj, const char* key);
// An integer field, or a string holding a decimal integer (ids arrive both ways).
std::optional<std::uint64_t> idField(const Json& obj, const char* key);
// A list of strings; elements of another type make the whole list invalid.
std::optional<std::vector<std::string>> strList(const Json& value);

QString qstr(const Json& obj, const char* key, const QString& fallback = {});
std::int64_t num(const Json& obj, const char* key, std::int64_t fallback = 0);

QByteArray dump(const Json& value);
inline std::string s(const QString& text) {
    return text.toStdString();
}

} // namespace json
} // namespace zel::server
