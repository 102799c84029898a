#pragma once

#include "app/core/ProviderListener.h"
#include <functional>
#include <memory>

namespace zel {

// What a view does with the model it owns: creates it once, attaches itself
// as the observer and mounts it when shown, detaches and unmounts it when
// removed. Widgets hold one of these.
template <typename Model>
class Provider {
public:
    explicit Provider(std::function<std::unique_ptr<Model>()> create)
        : m_create(std::move(create)) {}
    ~Provider() { unmount(); }

    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    Model& model() {
        if (!m_model) {
            m_model = m_create();
        }
        return *m_model;
    }

    void mount(std::function<void()> redraw) {
        Model& m = model();
        m.listen(std::move(redraw));
        if (!m_mounted) {
            m_mounted = true;
            m.didMount();
        }
    }

    void unmount() {
        if (!m_model || !m_mounted) {
            return;
        }
        m_mounted = false;
        m_model->listen({});
        m_model->didUnMount();
    }

    bool mounted() const { return m_mounted; }

private:
    std::function<std::unique_ptr<Model>()> m_create;
    std::unique_ptr<Model> m_model;
    bool m_mounted = false;
};

} // namespace zel
