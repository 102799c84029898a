#pragma once

#include "sdk/ListenerList.h"
#include "sdk/managers/Task.h"
#include <QHash>
#include <QObject>
#include <QString>

namespace zel {

// Runs the upload tasks and passes each task's updates on to its listeners.
// Finished tasks stay in the map until removed.
class TaskManager : public QObject {
public:
    using Listener = std::function<void(const TaskPtr& task)>;

    TaskManager() = default;
    ~TaskManager() override;

    // Stores the task under its id, listens to it and starts it.
    void addTask(const TaskPtr& task);
    // Cancels the task and forgets it.
    void removeTask(const QString& id);
    TaskPtr task(const QString& id) const;

    ListenerToken addListener(Listener listener) { return m_listeners.add(std::move(listener)); }
    void removeListener(ListenerToken token) { m_listeners.remove(token); }

private:
    struct Entry {
        TaskPtr task;
        ListenerToken token = 0;
    };
    QHash<QString, Entry> m_taskMap;
    ListenerList<const TaskPtr&> m_listeners;
};

} // namespace zel
