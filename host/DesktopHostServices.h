#pragma once

#include "WindowLauncher.h"
#include "app/platform/HostServices.h"

#include <QObject>
#include <functional>

namespace zel {

class MainWindow;
class Updater;

// The host's services as the interface sees them (app/platform/HostServices):
// platform, relaunch, further windows, self-update, dropped files.
class DesktopHostServices : public QObject, public HostServices {
    Q_OBJECT

public:
    // Starts a process: program, arguments; true when it started.
    using ProcessStarter = std::function<bool(const QString&, const QStringList&)>;

    DesktopHostServices(MainWindow& window, Updater& updater, WindowLauncher launcher,
                        QObject* parent = nullptr);

    QString platform() const override;
    QString windowLabel() const override;
    void relaunch() override;
    bool openNewWindow() override;
    void checkUpdate() override;
    void installUpdate() override;

    void setProcessStarter(ProcessStarter starter) { m_starter = std::move(starter); }

signals:
    void windowOpened(const QString& label, qint64 pid);
    // The process should end (after a relaunch or to let an installer run).
    void quitRequested();

private:
    MainWindow& m_window;
    Updater& m_updater;
    WindowLauncher m_launcher;
    ProcessStarter m_starter;
};

} // namespace zel
