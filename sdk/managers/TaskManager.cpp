/*
 * Keeps tasks by id, each with the token of a listener it put on the task. That listener passes
 * the task's update() on to the manager's listeners. The token detaches it when the task is
 * replaced or removed, or when the manager is destroyed.
 */
#include "sdk/managers/TaskManager.h"

#include <QPointer>

namespace zel {

TaskManager::~TaskManager() {
    // Tasks may outlive the session (the application holds them too).
    for (const Entry& entry : std::as_const(m_taskMap)) {
        entry.task->removeListener(entry.token);
    }
}

void TaskManager::addTask(const TaskPtr& task) {
    if (!task) {
        return;
    }
    // A task re-added under the same id loses the old task's listener; the old task is not
    // cancelled.
    if (const auto it = m_taskMap.constFind(task->id); it != m_taskMap.cend()) {
        it->task->removeListener(it->token);
    }
    // Weak, so the listener stored inside the task does not keep the task alive.
    const std::weak_ptr<Task> weak = task;
    const ListenerToken token = task->addListener([self = QPointer<TaskManager>(this), weak] {
        const TaskPtr strong = weak.lock();
        if (self && strong) {
            self->m_listeners.notify(strong);
        }
    });
    m_taskMap.insert(task->id, Entry{task, token});
    // Started after it is stored, so updates during start reach the listeners and task(id) finds
    // it.
    task->start();
}

void TaskManager::removeTask(const QString& id) {
    const auto it = m_taskMap.find(id);
    if (it == m_taskMap.end()) {
        return;
    }
    // Copied before erase, which invalidates the iterator.
    const Entry entry = *it;
    m_taskMap.erase(it);
    // Cancelled while still listened to, so its last update reaches the listeners.
    entry.task->cancel();
    entry.task->removeListener(entry.token);
}

TaskPtr TaskManager::task(const QString& id) const {
    const auto it = m_taskMap.constFind(id);
    return it == m_taskMap.cend() ? nullptr : it->task;
}

} // namespace zel
