/*
 * Adapts the host's main window and updater to the HostServices interface. Window requests and
 * updater signals are forwarded, as they arrive, to the matching notify methods. Calls coming in
 * through the interface go to the updater, the window launcher or the process starter. Quitting is
 * only signalled: both a successful relaunch and the updater's exitRequested end in quitRequested,
 * and whoever owns this object decides how the process ends.
 */
#include "DesktopHostServices.h"

#include "HostConfig.h"
#include "HostLog.h"
#include "MainWindow.h"
#include "Updater.h"

#include <QCoreApplication>
#include <QProcess>

namespace zel {

// The default starter is QProcess::startDetached, so the started process is not tied to this one;
// setProcessStarter can replace it.
DesktopHostServices::DesktopHostServices(MainWindow& window, Updater& updater,
                                         WindowLauncher launcher, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_updater(updater)
    , m_launcher(std::move(launcher))
    , m_starter([](const QString& program, const QStringList& args) {
        return QProcess::startDetached(program, args);
    }) {
    connect(&m_window, &MainWindow::newWindowRequested, this, [this] { openNewWindow(); });
    connect(&m_window, &MainWindow::filesDropped, this,
            [this](const QStringList& files) { notifyFilesDropped(files); });
    connect(&m_updater, &Updater::updateAvailable, this,
            [this](const UpdateManifest& m) { notifyUpdateAvailable(m); });
    connect(&m_updater, &Updater::statusChanged, this,
            [this](const UpdateStatus& s) { notifyUpdateStatus(s); });
    connect(&m_updater, &Updater::downloadProgress, this,
            [this](const DownloadProgress& p) { notifyDownloadProgress(p); });
    connect(&m_updater, &Updater::exitRequested, this, &DesktopHostServices::quitRequested);
}

QString DesktopHostServices::platform() const {
    return HostConfig::currentPlatform();
}

QString DesktopHostServices::windowLabel() const {
    return m_window.label();
}

void DesktopHostServices::relaunch() {
    // The new process keeps this window's label.
    if (!m_starter(QCoreApplication::applicationFilePath(),
                   WindowLauncher::labelArguments(m_window.label()))) {
        qCWarning(lcHost) << "relaunch: could not start" << QCoreApplication::applicationFilePath();
        return;
    }
    emit quitRequested();
}

bool DesktopHostServices::openNewWindow() {
    // An empty result returns false with no signal; otherwise windowOpened carries the new
    // window's label and pid.
    const auto launched = m_launcher.openNewWindow();
    if (!launched)
        return false;
    emit windowOpened(launched->label, launched->pid);
    return true;
}

void DesktopHostServices::checkUpdate() {
    m_updater.check();
}

void DesktopHostServices::installUpdate() {
    m_updater.install();
}

} // namespace zel
