/*
 * Parses the business server's login reply into LoginReply, reading each field only when it is
 * present and has the expected JSON type.
 */
#include "app/vm/LoginService.h"

namespace zel {

namespace {

QString text(const nlohmann::json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) {
        return {};
    }
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

std::optional<LoginReply> LoginReply::fromJson(const nlohmann::json& body) {
    // An empty object counts as no reply at all.
    if (!body.is_object() || body.empty()) {
        return std::nullopt;
    }
    LoginReply reply;
    reply.appID = text(body, "app_id");
    reply.uid = text(body, "uid");
    reply.shortNo = text(body, "short_no");
    reply.token = text(body, "token");
    reply.name = text(body, "name");
    const auto sex = body.find("sex");
    if (sex != body.end() && sex->is_number_integer()) {
        // Any integer other than 1 is stored as 0. A non-integer value leaves the default of 0.
        reply.sex = sex->get<int>() == 1 ? 1 : 0;
    }
    return reply;
}

} // namespace zel
