#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zel {

// The program that installs a downloaded, verified update package.
struct InstallCommand {
    QString program;
    QStringList arguments;
    // The running program must end so that the installer can replace it.
    bool exitAfterStart = false;

    // Builds the command for a package on `platform` ("windows", "linux",
    // ...): an MSI through msiexec in passive mode, an installer executable
    // with its passive switch, a Debian package through pkexec and apt-get.
    // Nothing (and an error text) for a package this platform cannot install.
    // Pure: starts nothing.
    static std::optional<InstallCommand> build(const QString& platform, const QString& packagePath,
                                               QString& error);

    // Package file name suffixes `platform` installs (".msi", ".exe", ".deb").
    static QStringList packageSuffixes(const QString& platform);
};

} // namespace zel
