/*
 * Maps route paths to screen builders kept in EndpointManager under the route prefix plus the
 * path, in the routes category. push builds the screen and hands it to the restContent callback.
 */
#include "app/core/RouteManager.h"

#include "app/AppLog.h"
#include "app/core/EndpointManager.h"

namespace zel {

RouteManager::RouteManager(EndpointManager& endpoints, std::function<void(std::any)> restContent)
    : m_endpoints(endpoints)
    , m_restContent(std::move(restContent)) {
    qCInfo(zelApp) << "RouteManager init";
}

void RouteManager::registerRoute(const QString& path, Builder builder) {
    m_endpoints.setMethod(QString::fromLatin1(EndpointID::routePrefix) + path, std::move(builder),
                          {QString::fromLatin1(EndpointCategory::routes), 0});
}

std::any RouteManager::get(const QString& path, const std::any& param) const {
    return m_endpoints.invoke(QString::fromLatin1(EndpointID::routePrefix) + path, param);
}

void RouteManager::push(const QString& path, const std::any& param) {
    // currentPath changes even when no screen is produced or no restContent callback was given.
    currentPath = path;
    std::any screen = get(path, param);
    if (screen.has_value() && m_restContent) {
        m_restContent(std::move(screen));
    }
}

} // namespace zel
