#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zel {

// A handler of one parameter; an empty result contributes nothing.
using EndpointHandler = std::function<std::any(const std::any& param)>;

struct Endpoint {
    QString sid;
    QString category; // empty for none
    int sort = 0;
    EndpointHandler handler;
};

using EndpointPtr = std::shared_ptr<Endpoint>;

struct EndpointOptions {
    QString category;
    int sort = 0;
};

namespace EndpointID {
inline constexpr auto loginWidget = "loginWidget";
inline constexpr auto homeWidget = "homeWidget";
inline constexpr auto routePrefix = "route:";
inline constexpr auto menusPrefix = "menus:";
inline constexpr auto conversationListItem = "conversationList.item";
inline constexpr auto showConversation = "showConversation";
inline constexpr auto clearChannelMessages = "clearChannelMessages";
inline constexpr auto emojiService = "emojiService";
} // namespace EndpointID

namespace EndpointCategory {
inline constexpr auto routes = "routes";
inline constexpr auto menus = "menus";
inline constexpr auto channelSetting = "channelSetting";
inline constexpr auto userInfo = "userInfo";
inline constexpr auto channelManage = "channelManage";
inline constexpr auto contactsHeader = "contactsHeader";
inline constexpr auto messageContextMenus = "messageContextMenus";
inline constexpr auto friendApplyDataChange = "friendApplyDataChange";
inline constexpr auto chatMenusPopover = "chatMenusPopover";
inline constexpr auto chatToolbars = "chatToolbars";
inline constexpr auto channelHeaderRightItems = "channelHeaderRightItems";
} // namespace EndpointCategory

// The global handler registry: handlers by id, and by category in sort order.
class EndpointManager {
public:
    // Stores by sid (replacing); in a category, an endpoint with the same sid
    // leaves the list and the new one goes to its end.
    void registerEndpoint(EndpointPtr endpoint);
    void setMethod(const QString& sid, EndpointHandler handler, EndpointOptions options = {});

    EndpointPtr get(const QString& sid) const;
    // Ascending sort; equal sorts keep registration order.
    QList<EndpointPtr> getWithCategory(const QString& category) const;

    // The handler's result; empty when there is no such sid.
    std::any invoke(const QString& sid, const std::any& param = {}) const;
    // Every handler of the category in order; empty results are dropped.
    std::vector<std::any> invokes(const QString& category, const std::any& param = {}) const;

    void removeMethod(const QString& sid);

private:
    QHash<QString, EndpointPtr> m_endpoints;
    QHash<QString, QList<EndpointPtr>> m_categories;
};

} // namespace zel

namespace zel {

// Typed views of the registry for the contribution points: a builder gives a
// T or nothing; the results of a category are the Ts in sort order.
template <typename T, typename Param>
EndpointHandler makeEndpointHandler(std::function<std::optional<T>(const Param&)> builder) {
    return [builder = std::move(builder)](const std::any& param) -> std::any {
        if (!builder) {
            return {};
        }
        const Param* typed = std::any_cast<Param>(&param);
        std::optional<T> result = typed ? builder(*typed) : builder(Param{});
        if (!result) {
            return {};
        }
        return std::any(std::move(*result));
    };
}

template <typename T>
QList<T> endpointResults(const std::vector<std::any>& results) {
    QList<T> list;
    for (const std::any& result : results) {
        if (const T* value = std::any_cast<T>(&result)) {
            list.append(*value);
        }
    }
    return list;
}

} // namespace zel
