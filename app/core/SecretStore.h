#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

class QTimer;

namespace zel {

// Keeps secrets (the login token) out of the settings file: in the operating
// system's credential store, or, where no store answers, in a file of the
// data folder that only the user may read (0600). Backend calls are
// asynchronous and run one after another in the order they were asked for;
// the values are cached, so reads after a write see it at once.
class SecretStore {
public:
    enum class Backend {
        System,   // the credential store, falling back to the file
        FileOnly, // the owner-only file
    };

    SecretStore(QString dataDir, QString service, Backend backend = Backend::System);
    ~SecretStore();

    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    // Reads the key from the backend into the cache, then calls done.
    void load(const QString& key, std::function<void()> done = {});
    // The cached value; nothing before load() or after remove().
    std::optional<QString> value(const QString& key) const;
    void setValue(const QString& key, const QString& value);
    void remove(const QString& key);
    // Calls done once every operation asked for so far has finished.
    void whenIdle(std::function<void()> done);

    // Milliseconds a credential store may take to answer before the file is
    // used instead.
    void setStoreTimeout(int ms) { m_storeTimeout = ms; }
    bool usingFallback() const { return m_fallback; }
    QString fallbackPath() const;

private:
    enum class Op { Read, Write, Remove };
    struct Task {
        Op op;
        QString key;
        QString value;
        std::function<void()> done;
    };

    void enqueue(Task task);
    void runNext();
    void finish(const Task& task);
    void runOnStore(const Task& task);
    void runOnFile(const Task& task);
    void switchToFile(const QString& why);

    QString m_dataDir;
    QString m_service;
    bool m_fallback = false;
    int m_storeTimeout = 5000;
    QHash<QString, std::optional<QString>> m_cache;
    std::deque<Task> m_queue;
    bool m_running = false;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zel
