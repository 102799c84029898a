#pragma once

#include <QString>
#include <any>
#include <functional>

namespace zel {

class EndpointManager;

// Path to screen registry. Screens are opaque here: a builder returns
// whatever handle the interface understands, or nothing.
class RouteManager {
public:
    using Builder = std::function<std::any(const std::any& param)>;

    RouteManager(EndpointManager& endpoints, std::function<void(std::any)> restContent);

    void registerRoute(const QString& path, Builder builder);
    // A new screen for the path, or nothing.
    std::any get(const QString& path, const std::any& param = {}) const;
    // Sets currentPath; a produced screen becomes the application's content.
    void push(const QString& path, const std::any& param = {});

    QString currentPath = QStringLiteral("/");

private:
    EndpointManager& m_endpoints;
    std::function<void(std::any)> m_restContent;
};

// Navigation of one pane; the operations forward to what the pane installs.
class ContextRouteManager {
public:
    using ViewFn = std::function<void(const std::any& view)>;
    using Fn = std::function<void()>;

    void push(const std::any& view) const {
        if (m_push) {
            m_push(view);
        }
    }
    void replaceToRoot(const std::any& view) const {
        if (m_replaceToRoot) {
            m_replaceToRoot(view);
        }
    }
    void pop() const {
        if (m_pop) {
            m_pop();
        }
    }
    void popToRoot() const {
        if (m_popToRoot) {
            m_popToRoot();
        }
    }

    void setPush(ViewFn fn) { m_push = std::move(fn); }
    void setReplaceToRoot(ViewFn fn) { m_replaceToRoot = std::move(fn); }
    void setPop(Fn fn) { m_pop = std::move(fn); }
    void setPopToRoot(Fn fn) { m_popToRoot = std::move(fn); }

private:
    ViewFn m_push;
    ViewFn m_replaceToRoot;
    Fn m_pop;
    Fn m_popToRoot;
};

} // namespace zel

namespace zel {

// A view handed to a pane together with the key that identifies it (the
// conversation page of a channel is keyed by the channel key).
struct KeyedView {
    QString key;
    std::any view;
};

} // namespace zel
