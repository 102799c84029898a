#pragma once

#include "sdk/ListenerList.h"
#include <QString>
#include <functional>
#include <memory>

namespace zel {

enum class TaskStatus : int {
    wait = 0,
    success = 1,
    processing = 2,
    fail = 3,
    suspend = 4,
    cancel = 5
};

class Task;
using TaskPtr = std::shared_ptr<Task>;

// A background job (an upload). Subclasses do the work and call update()
// whenever their status or progress changes.
class Task {
public:
    using Listener = std::function<void()>;

    virtual ~Task() = default;

    virtual void start() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void cancel() {}
    // 0 to 1; 0 in the base.
    virtual double progress() const { return 0; }

    // Tells every listener of this task.
    void update() { m_listeners.notify(); }
    ListenerToken addListener(Listener listener) { return m_listeners.add(std::move(listener)); }
    void removeListener(ListenerToken token) { m_listeners.remove(token); }

    QString id;
    TaskStatus status = TaskStatus::wait;

private:
    ListenerList<> m_listeners;
};

} // namespace zel
