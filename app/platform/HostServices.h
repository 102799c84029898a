#pragma once

// The desktop services the interface may use, implemented by the host
// (host/DesktopHostServices). Qt Core only, header only: the interface and its
// tests depend on this file, never on host/ headers.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <map>
#include <optional>

namespace zel {

// Product information fixed at build time.
struct ProductInfo {
    static constexpr const char* name = "zelchat";
    static constexpr const char* version = "1.0.0";
    static constexpr const char* description = "ZELCHAT即时通讯";
    static constexpr const char* authors = "you";
    // Names the per-user data folder (QStandardPaths::AppDataLocation).
    static constexpr const char* identifier = "com.zelchat.app";
    // The per-user key-value store (QSettings, INI) in AppDataLocation, shared
    // by every window's process.
    static constexpr const char* settingsFile = "settings.ini";
};

// A release the update server offers (what the update notice shows).
struct UpdateManifest {
    QString version; // "1.0.1"
    QString date;    // RFC 3339 text, may be empty
    QString body;    // release notes, may be empty
};

// Progress of an update's installation.
struct UpdateStatus {
    // "PENDING" (download started), "DOWNLOADED", "DONE", "UPTODATE", "ERROR".
    QString status;
    QString error; // set with "ERROR"
};

struct DownloadProgress {
    qint64 chunkLength = 0;
    std::optional<qint64> contentLength; // total size when the server says
};

class HostServices {
public:
    using Token = quint64;

    virtual ~HostServices() = default;

    // "windows", "darwin" or "linux".
    virtual QString platform() const = 0;
    virtual QString productVersion() const { return QString::fromUtf8(ProductInfo::version); }
    // Label of this window ("main", or the decimal number of a further window).
    virtual QString windowLabel() const = 0;

    // Restarts the whole client process.
    virtual void relaunch() = 0;
    // Opens a further, independent client window; false when not supported.
    virtual bool openNewWindow() { return false; }

    // Asks the update server for a newer release. Answers later, on the event
    // loop, with exactly one of: an update-available event, a status
    // "UPTODATE", or a status "ERROR".
    virtual void checkUpdate() = 0;
    // Downloads, verifies and installs the release of the last successful
    // check. Reports "PENDING", progress, "DOWNLOADED", then "DONE" or "ERROR".
    virtual void installUpdate() = 0;

    // Listener registration; the token removes exactly that registration.
    Token addUpdateAvailableListener(std::function<void(const UpdateManifest&)> f) {
        return add(m_available, std::move(f));
    }
    Token addUpdateStatusListener(std::function<void(const UpdateStatus&)> f) {
        return add(m_status, std::move(f));
    }
    Token addDownloadProgressListener(std::function<void(const DownloadProgress&)> f) {
        return add(m_progress, std::move(f));
    }
    // Files dropped onto the window (local paths).
    Token addFilesDroppedListener(std::function<void(const QStringList&)> f) {
        return add(m_dropped, std::move(f));
    }
    void removeListener(Token token) {
        m_available.erase(token);
        m_status.erase(token);
        m_progress.erase(token);
        m_dropped.erase(token);
    }

protected:
    void notifyUpdateAvailable(const UpdateManifest& m) { notify(m_available, m); }
    void notifyUpdateStatus(const UpdateStatus& s) { notify(m_status, s); }
    void notifyDownloadProgress(const DownloadProgress& p) { notify(m_progress, p); }
    void notifyFilesDropped(const QStringList& files) { notify(m_dropped, files); }

private:
    template <typename F>
    using Listeners = std::map<Token, std::function<F>>;

    template <typename F>
    Token add(Listeners<F>& list, std::function<F> f) {
        const Token token = ++m_lastToken;
        list.emplace(token, std::move(f));
        return token;
    }

    // Iterates over a copy so a listener may remove itself (or others).
    template <typename F, typename Arg>
    void notify(const Listeners<F>& list, const Arg& arg) {
        const auto copy = list;
        for (const auto& [token, f] : copy) {
            if (f)
                f(arg);
        }
    }

    Token m_lastToken = 0;
    Listeners<void(const UpdateManifest&)> m_available;
    Listeners<void(const UpdateStatus&)> m_status;
    Listeners<void(const DownloadProgress&)> m_progress;
    Listeners<void(const QStringList&)> m_dropped;
};

} // namespace zel
