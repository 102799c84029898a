/*
 * Runs the update cycle in two asynchronous steps. check fetches the release manifest for
 * target-arch; if it is newer than the current version, it keeps it in m_pending and emits
 * updateAvailable. install needs that pending manifest: it streams the package into a .part file,
 * verifies its minisign signature, renames it and hands the built install command to m_runner.
 * Progress goes out as statusChanged texts, and m_checkReply, m_downloadReply and m_installing
 * keep each step from running twice at once.
 */
#include "Updater.h"

#include "HostLog.h"
#include "Minisign.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>

namespace zel {

namespace {

const QString kPending = QStringLiteral("PENDING");
const QString kDownloaded = QStringLiteral("DOWNLOADED");
const QString kDone = QStringLiteral("DONE");
const QString kUpToDate = QStringLiteral("UPTODATE");
const QString kError = QStringLiteral("ERROR");

// A reply with no network error but a status of 300 or above gets a message naming that status.
// Every other case uses the reply's own error text.
QString replyError(QNetworkReply* reply) {
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() == QNetworkReply::NoError && code.isValid() && code.toInt() >= 300)
        return QStringLiteral("the update server answered HTTP %1").arg(code.toInt());
    return reply->errorString();
}

} // namespace

Updater::Updater(UpdaterConfig config, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_runner(&Updater::runInstallerProcess) {}

Updater::~Updater() {
    // No callbacks into a half-destroyed updater.
    for (QNetworkReply* reply : {m_checkReply.data(), m_downloadReply.data()}) {
        if (reply) {
            reply->disconnect(this);
            reply->abort();
        }
    }
    // A download still in progress leaves its .part file, which is deleted here. After a finished
    // download the pointer has already been reset, so nothing is removed.
    if (m_downloadFile)
        m_downloadFile->remove();
}

QUrl Updater::endpointUrl(const QString& endpointTemplate, const QString& version,
                          const QString& target, const QString& arch) {
    // The template is percent-decoded first so that encoded braces are found too. With linux and
    // x86_64, "{{target}}/{{arch}}" becomes "linux/x86_64".
    QString text = QUrl::fromPercentEncoding(endpointTemplate.toUtf8());
    text.replace(QStringLiteral("{{current_version}}"), version);
    text.replace(QStringLiteral("{{target}}"), target);
    text.replace(QStringLiteral("{{arch}}"), arch);
    return QUrl(text, QUrl::TolerantMode);
}

bool Updater::isAllowedUrl(const QUrl& url) {
    // HTTPS to any host passes. Plain HTTP passes only for "localhost" or a loopback IP literal;
    // any other host name gives a null address and is refused.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return true;
    if (scheme != QStringLiteral("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QStringLiteral("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void Updater::runInstallerProcess(const InstallCommand& command,
                                  std::function<void(const QString&)> done) {
    if (command.exitAfterStart) {
        // The installer outlives us and replaces the program.
        const bool started = QProcess::startDetached(command.program, command.arguments);
        done(started ? QString()
                     : QStringLiteral("cannot start the installer %1").arg(command.program));
        return;
    }
    // The process has no parent and deletes itself through deleteLater once it has finished or
    // failed to start.
    auto* process = new QProcess();
    QObject::connect(
            process, &QProcess::finished, process,
            [process, done](int exitCode, QProcess::ExitStatus exitStatus) {
                process->deleteLater();
                if (exitStatus == QProcess::NormalExit && exitCode == 0)
                    done(QString());
                else
                    done(QStringLiteral("the installer failed (exit code %1)").arg(exitCode));
            });
    QObject::connect(
            process, &QProcess::errorOccurred, process,
            [process, done](QProcess::ProcessError error) {
                // Other errors, such as a crash, are followed by finished, which reports them, so
                // only a failed start ends the run here.
                if (error != QProcess::FailedToStart)
                    return;
                process->deleteLater();
                done(QStringLiteral("cannot start the installer: %1").arg(process->errorString()));
            });
    process->start(command.program, command.arguments);
}

QNetworkReply* Updater::get(const QUrl& url, const QByteArray& accept) {
    QNetworkRequest request(url);
    request.setRawHeader("Accept", accept);
    request.setTransferTimeout(m_config.requestTimeoutMs);
    // Every hop must keep to the same rule as the first address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    // Made on first use: most runs never check for an update.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkReply* reply = m_network->get(request);
    // Under the user-verified redirect policy, a redirect is followed only after redirectAllowed
    // is emitted. Each hop is checked with isAllowedUrl, and any other target aborts the reply.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (isAllowedUrl(target)) {
            emit reply->redirectAllowed();
        } else {
            qCWarning(lcHost) << "update: refused redirect to" << target.toDisplayString();
            reply->abort();
        }
    });
    return reply;
}

void Updater::status(const QString& s) {
    emit statusChanged(UpdateStatus{s, QString()});
}

void Updater::fail(const QString& error) {
    qCWarning(lcHost).noquote() << "update:" << error;
    emit statusChanged(UpdateStatus{kError, error});
}

void Updater::failLater(const QString& error) {
    // The error is deferred to the event loop, so errors found inside check or install reach
    // listeners after the call returns, like the asynchronous outcomes do.
    QTimer::singleShot(0, this, [this, error] { fail(error); });
}

void Updater::check() {
    if (m_checkReply)
        return;
    const QUrl url = endpointUrl(m_config.endpointTemplate, m_config.currentVersion,
                                 m_config.target, m_config.arch);
    if (!isAllowedUrl(url)) {
        failLater(QStringLiteral("the update endpoint %1 is not an HTTPS address")
                          .arg(url.toDisplayString()));
        return;
    }
    m_checkReply = get(url, "application/json");
    // Stop reading an answer that cannot be a manifest instead of buffering it.
    connect(m_checkReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (m_checkReply && received > m_config.maxManifestBytes) {
            // The property lets onCheckFinished report the size instead of the generic abort
            // error.
            m_checkReply->setProperty("tooLarge", true);
            m_checkReply->abort();
        }
    });
    connect(m_checkReply, &QNetworkReply::finished, this, &Updater::onCheckFinished);
}

void Updater::onCheckFinished() {
    // The pointer is cleared before any signal goes out, so a slot may start a new check at once.
    // deleteLater keeps the reply usable for the rest of this function.
    QNetworkReply* reply = m_checkReply;
    m_checkReply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();

    if (reply->property("tooLarge").toBool()) {
        fail(QStringLiteral("update check failed: the release manifest is too large"));
        return;
    }
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || code < 200 || code >= 300) {
        fail(QStringLiteral("update check failed: %1").arg(replyError(reply)));
        return;
    }
    // "No Content": the server has nothing newer.
    if (code == 204) {
        status(kUpToDate);
        return;
    }
    // Reading one byte more than the limit tells an answer of exactly maxManifestBytes from a
    // larger one: with a limit of 1000, a 1001-byte read fails.
    const QByteArray body = reply->read(m_config.maxManifestBytes + 1);
    if (body.size() > m_config.maxManifestBytes) {
        fail(QStringLiteral("update check failed: the release manifest is too large"));
        return;
    }
    QString error;
    const QString platformKey = m_config.target + QLatin1Char('-') + m_config.arch;
    auto manifest = ReleaseManifest::parse(body, platformKey, error);
    if (!manifest) {
        fail(error);
        return;
    }
    const auto current = SemanticVersion::parse(m_config.currentVersion);
    // An unparsable current version lets any manifest count as newer. Equal versions, including
    // ones that differ only in build metadata, count as up to date: current 1.2.0 and manifest
    // 1.2.0+b2 give UPTODATE.
    if (current && !(*current < manifest->version)) {
        m_pending.reset();
        status(kUpToDate);
        return;
    }
    m_pending = std::move(manifest);
    emit updateAvailable(
            UpdateManifest{m_pending->versionText, m_pending->pubDateText, m_pending->notes});
}

void Updater::install() {
    // Further calls are ignored while a download or installer run is under way. m_installing is
    // cleared only on failure or when the runner reports back.
    if (m_installing)
        return;
    if (!m_pending) {
        failLater(QStringLiteral("there is no update to install; check for one first"));
        return;
    }
    // Refuse before downloading anything we could not verify or install.
    QString error;
    // The key is parsed here only to reject a missing or unparsable one before anything is
    // downloaded. It is parsed again when the file is verified.
    if (!Minisign::parsePublicKey(m_config.publicKey, error)) {
        failLater(m_config.publicKey.trimmed().isEmpty()
                          ? QStringLiteral("no update public key is configured")
                          : error);
        return;
    }
    if (!isAllowedUrl(m_pending->url)) {
        failLater(QStringLiteral("the update download %1 is not an HTTPS address")
                          .arg(m_pending->url.toDisplayString()));
        return;
    }
    // Our own file name: only the package type comes from the address.
    const QString suffix =
            QStringLiteral(".") + QFileInfo(m_pending->url.path()).suffix().toLower();
    // The suffix comes from the URL path, lower-cased: "/pkg/App.MSI" gives ".msi". A path with no
    // suffix gives ".", which matches no package type.
    if (!InstallCommand::packageSuffixes(m_config.target).contains(suffix)) {
        failLater(QStringLiteral("the update package type \"%1\" cannot be installed on %2")
                          .arg(suffix, m_config.target));
        return;
    }
    if (!QDir().mkpath(m_config.downloadDir)) {
        failLater(QStringLiteral("cannot create %1").arg(m_config.downloadDir));
        return;
    }
    // Packages of earlier installations are of no further use.
    QDir dir(m_config.downloadDir);
    // The pattern also catches .part files left by an interrupted download.
    for (const QString& stale :
         dir.entryList({QStringLiteral("zelchat-update-*")}, QDir::Files | QDir::Hidden))
        dir.remove(stale);
    // The file name ends in the current millisecond time plus the suffix, so each install attempt
    // writes to a new name.
    m_packagePath = QDir(m_config.downloadDir)
                            .absoluteFilePath(QStringLiteral("zelchat-update-") +
                                              QString::number(QDateTime::currentMSecsSinceEpoch()) +
                                              suffix);
    m_downloadFile = std::make_unique<QFile>(m_packagePath + QStringLiteral(".part"));
    if (!m_downloadFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString why = m_downloadFile->errorString();
        m_downloadFile.reset();
        failLater(QStringLiteral("cannot write the update package: %1").arg(why));
        return;
    }

    m_installing = true;
    m_contentLength.reset();
    status(kPending);
    m_downloadReply = get(m_pending->url, "application/octet-stream");
    // Stream to disk in bounded pieces instead of buffering the whole package.
    m_downloadReply->setReadBufferSize(m_config.downloadBufferBytes);
    connect(m_downloadReply, &QNetworkReply::metaDataChanged, this, [this] {
        // Content-Length may be absent. In that case m_contentLength stays empty and progress
        // carries no total.
        const QVariant length = m_downloadReply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            m_contentLength = length.toLongLong();
    });
    connect(m_downloadReply, &QNetworkReply::readyRead, this, &Updater::onDownloadData);
    connect(m_downloadReply, &QNetworkReply::finished, this, &Updater::onDownloadFinished);
}

void Updater::onDownloadData() {
    if (!m_downloadReply || !m_downloadFile)
        return;
    // Redirect and error bodies are not part of the package.
    const int code = m_downloadReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (code < 200 || code >= 300)
        return;
    const QByteArray chunk = m_downloadReply->readAll();
    if (chunk.isEmpty())
        return;
    // A short write aborts the reply. The abort ends in finished, where the network error fails
    // the install and the .part file is deleted.
    if (m_downloadFile->write(chunk) != chunk.size()) {
        qCWarning(lcHost) << "update: cannot write the package";
        m_downloadReply->abort();
        return;
    }
    // Each signal carries the size of this chunk only, not a running total.
    emit downloadProgress(DownloadProgress{chunk.size(), m_contentLength});
}

void Updater::onDownloadFinished() {
    if (!m_downloadReply)
        return;
    onDownloadData(); // whatever arrived with the end of the transfer
    QNetworkReply* reply = m_downloadReply;
    m_downloadReply = nullptr;
    reply->deleteLater();

    // Flush and error state are checked before closing, because close itself reports no failed
    // write.
    const bool written = m_downloadFile->flush() && m_downloadFile->error() == QFile::NoError;
    m_downloadFile->close();
    const QString partPath = m_downloadFile->fileName();
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString error;
    if (reply->error() != QNetworkReply::NoError || code < 200 || code >= 300)
        error = QStringLiteral("update download failed: %1").arg(replyError(reply));
    else if (!written)
        error = QStringLiteral("cannot write the update package");

    if (error.isEmpty()) {
        // Nothing is handed to an installer before the signature checks out.
        const auto key = Minisign::parsePublicKey(m_config.publicKey, error);
        // Verification runs on the .part file, so the final name only ever holds a package whose
        // signature matched.
        if (key && Minisign::verifyFile(*key, m_pending->signature, partPath, error))
            error.clear();
        else if (error.isEmpty())
            error = QStringLiteral("the update's signature could not be checked");
    }
    if (error.isEmpty()) {
        // Any file already at the target name is removed first, because QFile::rename does not
        // overwrite.
        QFile::remove(m_packagePath);
        if (!m_downloadFile->rename(m_packagePath))
            error = QStringLiteral("cannot store the update package: %1")
                            .arg(m_downloadFile->errorString());
    }
    if (!error.isEmpty()) {
        // Every failure at this point deletes the .part file and clears m_installing. m_pending
        // stays, so install can be retried without a new check.
        QFile::remove(partPath);
        m_downloadFile.reset();
        m_installing = false;
        fail(error);
        return;
    }
    m_downloadFile.reset();
    status(kDownloaded);
    finishInstall(m_packagePath);
}

void Updater::finishInstall(const QString& packagePath) {
    QString error;
    const auto command = InstallCommand::build(m_config.target, packagePath, error);
    if (!command) {
        m_installing = false;
        fail(error);
        return;
    }
    qCInfo(lcHost).noquote() << "update: installing" << m_pending->versionText << "with"
                             << command->program;
    // The runner may call back after the updater is gone; the QPointer turns such a callback into
    // a no-op.
    QPointer<Updater> self(this);
    const bool exitAfter = command->exitAfterStart;
    m_runner(*command, [self, exitAfter](const QString& runError) {
        if (!self)
            return;
        self->m_installing = false;
        if (!runError.isEmpty()) {
            self->fail(runError);
            return;
        }
        self->status(kDone);
        // exitRequested is emitted only for installers that replace the running program, and only
        // after DONE.
        if (exitAfter)
            emit self->exitRequested();
    });
}

} // namespace zel
