#pragma once

#include "InstallCommand.h"
#include "ReleaseManifest.h"
#include "app/platform/HostServices.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace zel {

struct UpdaterConfig {
    // Endpoint with "{{current_version}}", "{{target}}" and "{{arch}}".
    QString endpointTemplate;
    QString publicKey;
    QString currentVersion = QString::fromUtf8(ProductInfo::version);
    QString target; // "linux"
    QString arch;   // "x86_64"
    QString downloadDir;
    int requestTimeoutMs = 30000; // a stalled request fails after this
    qint64 maxManifestBytes = 1 << 20;
    qint64 downloadBufferBytes = 256 * 1024; // largest piece held in memory
};

// Checks the update server for a newer release, then downloads it, verifies
// its minisign signature and hands it to the platform's installer. Nothing is
// installed unless the signature checks out.
class Updater : public QObject {
    Q_OBJECT

public:
    // Runs an install command; calls `done` with an empty text on success or
    // with the error.
    using InstallRunner =
            std::function<void(const InstallCommand&, std::function<void(const QString&)> done)>;

    explicit Updater(UpdaterConfig config, QObject* parent = nullptr);
    ~Updater() override;

    // Starts a check; answers with updateAvailable or a status "UPTODATE" /
    // "ERROR". A check already running answers for both requests.
    void check();
    // Installs the release found by the last check: "PENDING", progress,
    // "DOWNLOADED", then "DONE" or "ERROR".
    void install();

    const std::optional<ReleaseManifest>& pendingRelease() const { return m_pending; }
    void setInstallRunner(InstallRunner runner) { m_runner = std::move(runner); }

    // Fills in the endpoint's placeholders after percent-decoding it.
    static QUrl endpointUrl(const QString& endpointTemplate, const QString& version,
                            const QString& target, const QString& arch);
    // HTTPS, or plain HTTP to this machine only (tests, the local demo).
    static bool isAllowedUrl(const QUrl& url);
    // Starts the installer as a separate process.
    static void runInstallerProcess(const InstallCommand& command,
                                    std::function<void(const QString&)> done);

signals:
    void updateAvailable(const zel::UpdateManifest& manifest);
    void statusChanged(const zel::UpdateStatus& status);
    void downloadProgress(const zel::DownloadProgress& progress);
    // The installer runs on its own now; the host should end.
    void exitRequested();

private:
    QNetworkReply* get(const QUrl& url, const QByteArray& accept);
    void onCheckFinished();
    void onDownloadData();
    void onDownloadFinished();
    void finishInstall(const QString& packagePath);
    void fail(const QString& error);
    void failLater(const QString& error);
    void status(const QString& status);

    UpdaterConfig m_config;
    QNetworkAccessManager* m_network = nullptr;
    InstallRunner m_runner;
    std::optional<ReleaseManifest> m_pending;
    QPointer<QNetworkReply> m_checkReply;
    QPointer<QNetworkReply> m_downloadReply;
    std::unique_ptr<QFile> m_downloadFile;
    QString m_packagePath;
    std::optional<qint64> m_contentLength;
    bool m_installing = false;
};

} // namespace zel
