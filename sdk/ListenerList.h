#pragma once

#include "sdk/SdkLog.h"
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace zel {

// Returned by every add*Listener; removal takes out exactly that registration.
// 0 is never handed out, so it can stand for "not registered".
using ListenerToken = std::uint64_t;

// Calls one listener; what it throws is logged, never passed on.
template <class F, class... Args>
void invokeListener(const F& listener, Args&&... args) {
    if (!listener) {
        return;
    }
    try {
        listener(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        qCWarning(zelSdk) << "listener failed:" << e.what();
    } catch (...) {
        qCWarning(zelSdk) << "listener failed";
    }
}

// Listeners called synchronously in registration order. The list is copied
// before a round of calls, so a listener may add or remove listeners (its own
// included) while it runs. A listener that throws is logged and the others
// still run: nothing escapes into the event loop.
template <class... Args>
class ListenerList {
public:
    using Listener = std::function<void(Args...)>;

    ListenerToken add(Listener listener) {
        const ListenerToken token = ++m_lastToken;
        m_entries.push_back({token, std::move(listener)});
        return token;
    }

    bool remove(ListenerToken token) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->token == token) {
                m_entries.erase(it);
                return true;
            }
        }
        return false;
    }

    template <class... CallArgs>
    void notify(CallArgs&&... args) const {
        if (m_entries.empty()) {
            return;
        }
        const std::vector<Entry> copy = m_entries;
        for (const Entry& entry : copy) {
            invokeListener(entry.listener, args...);
        }
    }

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }

private:
    struct Entry {
        ListenerToken token;
        Listener listener;
    };
    std::vector<Entry> m_entries;
    ListenerToken m_lastToken = 0;
};

} // namespace zel
