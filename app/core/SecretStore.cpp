/*
 * Runs secret reads, writes and removals one at a time from a queue, each against the credential
 * store or the owner-only JSON file. runNext starts the front task. File tasks finish at once,
 * while store jobs finish later through a signal or a timeout. finish pops the task, runs its done
 * and starts the next. After one "unavailable" answer the store switches to the file for good, and
 * the cache answers value() without touching either backend.
 */
#include "app/core/SecretStore.h"

#include "app/AppLog.h"
#include "sdk/model/JsonUtil.h"
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace zel {

namespace {

constexpr auto fallbackFileName = "secrets.json";

QFileDevice::Permissions ownerOnly() {
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

// A missing, unreadable or non-object file counts as an empty object, so the next write replaces a
// corrupt file instead of failing.
Json readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Json::object();
    }
    const QByteArray bytes = file.readAll();
    std::optional<Json> parsed =
            JsonUtil::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!parsed || !parsed->is_object()) {
        return Json::object();
    }
    return std::move(*parsed);
}

// QSaveFile writes to a temporary file and commit renames it, so a failed write leaves the
// previous file untouched.
bool writeFile(const QString& path, const Json& object) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Owner-only before the first byte goes in; the rename keeps the mode.
    file.setPermissions(ownerOnly());
    const std::string text = JsonUtil::dump(object);
    file.write(text.data(), qint64(text.size()));
    return file.commit();
}

// The store did not answer at all (as opposed to answering "no").
bool storeUnavailable(QKeychain::Error error) {
    // Other errors, such as EntryNotFound, count as real answers and never trigger the switch to
    // the file.
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           error == QKeychain::OtherError;
}

} // namespace

SecretStore::SecretStore(QString dataDir, QString service, Backend backend)
    : m_dataDir(std::move(dataDir))
    , m_service(std::move(service))
    , m_fallback(backend == Backend::FileOnly) {}

// Pending callbacks check alive.expired(), which turns true once m_alive, held only here, is
// destroyed with this object.
SecretStore::~SecretStore() {
    *m_alive = false;
}

QString SecretStore::fallbackPath() const {
    return QDir(m_dataDir).filePath(QString::fromUtf8(fallbackFileName));
}

void SecretStore::load(const QString& key, std::function<void()> done) {
    enqueue({Op::Read, key, {}, std::move(done)});
}

std::optional<QString> SecretStore::value(const QString& key) const {
    // A key never loaded and a key removed both give nothing: the first is absent from the cache,
    // the second is cached as nullopt.
    return m_cache.value(key, std::nullopt);
}

void SecretStore::setValue(const QString& key, const QString& value) {
    // The cache changes before the backend write runs, so value() returns the new value while the
    // write still waits in the queue.
    m_cache.insert(key, value);
    enqueue({Op::Write, key, value, {}});
}

void SecretStore::remove(const QString& key) {
    m_cache.insert(key, std::nullopt);
    enqueue({Op::Remove, key, {}, {}});
}

void SecretStore::whenIdle(std::function<void()> done) {
    // With nothing queued or running, done runs synchronously, before whenIdle returns.
    if (!m_running && m_queue.empty()) {
        if (done) {
            done();
        }
        return;
    }
    // A no-op read of nothing, queued behind everything else.
    enqueue({Op::Read, QString(), {}, std::move(done)});
}

void SecretStore::enqueue(Task task) {
    m_queue.push_back(std::move(task));
    // Only an idle store starts work here; otherwise finish picks the task up when the current one
    // ends.
    if (!m_running) {
        runNext();
    }
}

void SecretStore::runNext() {
    if (m_queue.empty()) {
        m_running = false;
        return;
    }
    m_running = true;
    // A copy, because finish pops the front and the task's done may enqueue more tasks.
    const Task task = m_queue.front();
    // An empty key marks a whenIdle request: it finishes without touching either backend.
    if (task.key.isEmpty()) {
        finish(task);
    } else if (m_fallback) {
        // File tasks run synchronously, so they finish here; store tasks finish later in
        // runOnStore's callbacks.
        runOnFile(task);
        finish(task);
    } else {
        runOnStore(task);
    }
}

void SecretStore::finish(const Task& task) {
    m_queue.pop_front();
    // Cleared before done runs, so a task enqueued from done starts itself; the check below then
    // avoids starting a second run when one is already pending.
    m_running = false;
    if (task.done) {
        task.done();
    }
    if (!m_running) {
        runNext();
    }
}

void SecretStore::switchToFile(const QString& why) {
    // One-way: once set, every later task uses the file and the message is logged only this first
    // time.
    if (m_fallback) {
        return;
    }
    m_fallback = true;
    qCInfo(zelApp).noquote() << "no credential store answered (" + why +
                                        "); the login token is kept in the owner-only file " +
                                        fallbackPath();
}

void SecretStore::runOnFile(const Task& task) {
    const QString path = fallbackPath();
    // The file's entry replaces whatever the cache held for the key, so a read always reflects the
    // file as it is now.
    if (task.op == Op::Read) {
        const std::optional<QString> stored =
                JsonUtil::string(readFile(path), JsonUtil::toStd(task.key));
        m_cache.insert(task.key, stored);
        return;
    }
    // Only writes and removals need the folder to exist; a read of a missing file simply finds
    // nothing.
    QDir().mkpath(m_dataDir);
    // Several client processes share the file.
    QLockFile lock(path + QStringLiteral(".lock"));
    // A lock file older than 10 s counts as stale. After 5 s of waiting the change is dropped with
    // a warning, while the cache keeps the new value.
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000)) {
        qCWarning(zelApp) << "secret file is locked:" << path;
        return;
    }
    Json object = readFile(path);
    const std::string key = JsonUtil::toStd(task.key);
    if (task.op == Op::Write) {
        object[key] = JsonUtil::toStd(task.value);
    } else {
        // Removing an absent key leaves the file unwritten but still resets an existing file to
        // owner-only mode.
        if (!object.contains(key)) {
            if (QFile::exists(path)) {
                QFile::setPermissions(path, ownerOnly());
            }
            return;
        }
        object.erase(key);
    }
    if (!writeFile(path, object)) {
        qCWarning(zelApp) << "secret file write failed:" << path;
    }
}

void SecretStore::runOnStore(const Task& task) {
    QKeychain::Job* job = nullptr;
    switch (task.op) {
    case Op::Read:
        job = new QKeychain::ReadPasswordJob(m_service);
        break;
    case Op::Write: {
        auto* write = new QKeychain::WritePasswordJob(m_service);
        write->setTextData(task.value);
        job = write;
        break;
    }
    case Op::Remove:
        job = new QKeychain::DeletePasswordJob(m_service);
        break;
    }
    // The job deletes itself after emitting finished, so no code here frees it.
    job->setAutoDelete(true);
    job->setKey(task.key);
    // Each job gets a fresh number, and whichever of the finished handler or the timer runs first
    // bumps m_generation. With number 7, the finished handler sees 7, bumps to 8 and acts; the
    // timer later sees 8 and returns.
    const quint64 generation = ++m_generation;
    std::weak_ptr<bool> alive = m_alive;

    // Falls back to the file and runs the task there.
    auto onUnavailable = [this, task](const QString& why) {
        switchToFile(why);
        runOnFile(task);
        finish(task);
    };

    // Using the job as context drops the connection when the job deletes itself.
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [this, task, generation, alive, onUnavailable](QKeychain::Job* j) {
                         if (alive.expired() || generation != m_generation) {
                             return; // timed out meanwhile, or the store is gone
                         }
                         ++m_generation;
                         const QKeychain::Error error = j->error();
                         if (storeUnavailable(error)) {
                             onUnavailable(j->errorString());
                             return;
                         }
                         if (task.op == Op::Read) {
                             if (error == QKeychain::NoError) {
                                 m_cache.insert(
                                         task.key,
                                         static_cast<QKeychain::ReadPasswordJob*>(j)->textData());
                             } else {
                                 // A token written while the store was away.
                                 runOnFile(task);
                             }
                         } else {
                             // A removal of an entry that is already missing counts as success and
                             // is not logged.
                             if (error != QKeychain::NoError &&
                                 !(task.op == Op::Remove && error == QKeychain::EntryNotFound)) {
                                 qCWarning(zelApp).noquote()
                                         << "credential store refused:" << j->errorString();
                             }
                             // The store holds the value now: no copy stays in the file.
                             if (QFile::exists(fallbackPath())) {
                                 runOnFile({Op::Remove, task.key, {}, {}});
                             }
                         }
                         finish(task);
                     });
    // The timer has no context object, so the alive check is what guards this from a destroyed
    // store. A late finished signal after a timeout sees a changed generation and does nothing.
    QTimer::singleShot(m_storeTimeout, [this, generation, alive, onUnavailable]() {
        if (alive.expired() || generation != m_generation) {
            return;
        }
        ++m_generation;
        onUnavailable(QStringLiteral("no answer"));
    });
    // Started only after both the handler and the timer are set, so no answer can arrive
    // unobserved.
    job->start();
}

} // namespace zel
