/*
 * Declares a main tab and a registry that keeps tab builders as endpoints of EndpointManager. Each
 * builder gets the invocation parameter and may return no tab. A refresh callback, installed with
 * setRefresh, lets other code ask for the tabs to be rebuilt.
 */
#pragma once

#include <QList>
#include <QString>
#include <any>
#include <functional>
#include <optional>

namespace zel {

class EndpointManager;

// A main tab.
struct Menus {
    Menus() = default;
    Menus(QString id, QString routePath, QString title, QString icon, QString selectedIcon,
          std::function<void()> onPress = {})
        : id(std::move(id))
        , routePath(std::move(routePath))
        , title(std::move(title))
        , icon(std::move(icon))
        , selectedIcon(std::move(selectedIcon))
        , onPress(std::move(onPress)) {}

    QString id;
    QString routePath;
    QString title;
    QString icon;         // icon key the interface draws
    QString selectedIcon; // icon key while selected
    std::function<void()> onPress;
    // Neither constructor sets it; it stays empty unless a builder fills it in.
    std::optional<int> badge;
};

class MenusManager {
public:
    using Builder = std::function<std::optional<Menus>(const std::any& param)>;

    explicit MenusManager(EndpointManager& endpoints)
        : m_endpoints(endpoints) {}

    void registerMenus(const QString& id, Builder builder, int sort = 0);
    // Every tab built afresh, in sort order.
    QList<Menus> menusList() const;

    // Does nothing until setRefresh installs a callback; setRefresh({}) turns it off again.
    void refresh() const {
        if (m_refresh) {
            m_refresh();
        }
    }
    void setRefresh(std::function<void()> refresh) { m_refresh = std::move(refresh); }

private:
    // Held by reference: the EndpointManager must outlive this manager.
    EndpointManager& m_endpoints;
    std::function<void()> m_refresh;
};

} // namespace zel
