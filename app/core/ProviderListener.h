#pragma once

#include <functional>

namespace zel {

// Base of every view model: one observer (the view that owns the model),
// asked to redraw on notifyListener.
class ProviderListener {
public:
    ProviderListener() = default;
    virtual ~ProviderListener() = default;

    ProviderListener(const ProviderListener&) = delete;
    ProviderListener& operator=(const ProviderListener&) = delete;

    // Replaces the observer; an empty function detaches.
    void listen(std::function<void()> observer) { m_observer = std::move(observer); }
    bool hasListener() const { return static_cast<bool>(m_observer); }

    // Asks the observer to redraw, then runs done.
    void notifyListener(const std::function<void()>& done = {}) {
        if (m_observer) {
            // A copy: the observer may detach or replace itself.
            const auto observer = m_observer;
            observer();
        }
        if (done) {
            done();
        }
    }

    virtual void didMount() {}
    virtual void didUnMount() {}

private:
    std::function<void()> m_observer;
};

} // namespace zel
