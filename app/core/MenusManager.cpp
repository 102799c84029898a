/*
 * Registers tab builders as endpoints named by the menus prefix plus the id in the menus category,
 * and builds the whole tab list by invoking that category.
 */
#include "app/core/MenusManager.h"

#include "app/core/EndpointManager.h"

namespace zel {

void MenusManager::registerMenus(const QString& id, Builder builder, int sort) {
    m_endpoints.setMethod(QString::fromLatin1(EndpointID::menusPrefix) + id,
                          [builder = std::move(builder)](const std::any& param) -> std::any {
                              // An empty builder, or one that returns nothing, yields an empty
                              // std::any rather than a Menus.
                              std::optional<Menus> menus = builder ? builder(param) : std::nullopt;
                              return menus ? std::any(std::move(*menus)) : std::any();
                          },
                          {QString::fromLatin1(EndpointCategory::menus), sort});
}

QList<Menus> MenusManager::menusList() const {
    return endpointResults<Menus>(
            m_endpoints.invokes(QString::fromLatin1(EndpointCategory::menus), std::any()));
}

} // namespace zel
