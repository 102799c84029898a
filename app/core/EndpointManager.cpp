/*
 * Keeps endpoints in two indexes, a hash by sid and a list per category, and runs their handlers.
 * registerEndpoint and setMethod update both indexes, and removeMethod clears a sid from both.
 * invoke looks up one handler by sid, while invokes walks a category sorted by sort and collects
 * non-empty results.
 */
#include "app/core/EndpointManager.h"

#include <algorithm>

namespace zel {

void EndpointManager::registerEndpoint(EndpointPtr endpoint) {
    // A null endpoint is ignored and registers nothing.
    if (!endpoint) {
        return;
    }
    // Inserting replaces any earlier endpoint with the same sid in the sid index.
    m_endpoints.insert(endpoint->sid, endpoint);
    if (endpoint->category.isEmpty()) {
        return;
    }
    QList<EndpointPtr>& list = m_categories[endpoint->category];
    // Dropping the old entry with this sid before appending keeps one entry per sid in the list;
    // the new one goes to the end, which decides its place among equal sorts.
    list.removeIf([&](const EndpointPtr& e) { return e->sid == endpoint->sid; });
    list.append(std::move(endpoint));
}

void EndpointManager::setMethod(const QString& sid, EndpointHandler handler,
                                EndpointOptions options) {
    auto endpoint = std::make_shared<Endpoint>();
    endpoint->sid = sid;
    endpoint->category = std::move(options.category);
    endpoint->sort = options.sort;
    endpoint->handler = std::move(handler);
    registerEndpoint(std::move(endpoint));
}

EndpointPtr EndpointManager::get(const QString& sid) const {
    return m_endpoints.value(sid);
}

QList<EndpointPtr> EndpointManager::getWithCategory(const QString& category) const {
    QList<EndpointPtr> list = m_categories.value(category);
    // The sort runs on a copy and is stable: sorts 5, 0, 5 registered as A, B, C give B, A, C.
    std::stable_sort(list.begin(), list.end(),
                     [](const EndpointPtr& a, const EndpointPtr& b) { return a->sort < b->sort; });
    return list;
}

std::any EndpointManager::invoke(const QString& sid, const std::any& param) const {
    const EndpointPtr endpoint = get(sid);
    // An unknown sid or an endpoint without a handler gives an empty any.
    if (!endpoint || !endpoint->handler) {
        return {};
    }
    return endpoint->handler(param);
}

std::vector<std::any> EndpointManager::invokes(const QString& category,
                                               const std::any& param) const {
    std::vector<std::any> results;
    // A copy: a handler may register or remove endpoints.
    const QList<EndpointPtr> list = getWithCategory(category);
    for (const EndpointPtr& endpoint : list) {
        if (!endpoint->handler) {
            continue;
        }
        std::any result = endpoint->handler(param);
        // Handlers that return an empty any are skipped, so the vector holds only actual
        // contributions.
        if (result.has_value()) {
            results.push_back(std::move(result));
        }
    }
    return results;
}

void EndpointManager::removeMethod(const QString& sid) {
    m_endpoints.remove(sid);
    for (auto it = m_categories.begin(); it != m_categories.end(); ++it) {
        it->removeIf([&](const EndpointPtr& e) { return e->sid == sid; });
    }
}

} // namespace zel
