/*
 * Turns a platform name and a downloaded package path into an installer command: program,
 * arguments and a flag. Only Windows .msi or .exe and Linux .deb packages are handled; any other
 * pair, or a path that is not absolute, yields nullopt with a reason written to error.
 */
#include "InstallCommand.h"

#include <QDir>
#include <QFileInfo>

namespace zel {

// Any platform other than windows and linux, such as darwin, gets an empty list.
QStringList InstallCommand::packageSuffixes(const QString& platform) {
    if (platform == QStringLiteral("windows"))
        return {QStringLiteral(".msi"), QStringLiteral(".exe")};
    if (platform == QStringLiteral("linux"))
        return {QStringLiteral(".deb")};
    return {};
}

std::optional<InstallCommand> InstallCommand::build(const QString& platform,
                                                    const QString& packagePath, QString& error) {
    // An absolute path keeps the installer from reading it as an option or a
    // package name (apt-get installs a file only when given a path).
    if (packagePath.isEmpty() || !QDir::isAbsolutePath(packagePath)) {
        error = QStringLiteral("the update package path is not absolute");
        return std::nullopt;
    }
    // The suffix is lowercased, so "Setup.MSI" matches ".msi"; a path without an extension gives
    // "." and matches no branch.
    const QString suffix = QStringLiteral(".") + QFileInfo(packagePath).suffix().toLower();
    const QString nativePath = QDir::toNativeSeparators(packagePath);

    if (platform == QStringLiteral("windows") && suffix == QStringLiteral(".msi")) {
        // msiexec /i installs the package with the passive UI, and /promptrestart asks before any
        // restart it needs.
        return InstallCommand{QStringLiteral("msiexec"),
                              {QStringLiteral("/i"), nativePath, QStringLiteral("/passive"),
                               QStringLiteral("/promptrestart")},
                              true};
    }
    if (platform == QStringLiteral("windows") && suffix == QStringLiteral(".exe")) {
        // The installer's own passive mode: progress only, no questions.
        return InstallCommand{nativePath, {QStringLiteral("/P")}, true};
    }
    if (platform == QStringLiteral("linux") && suffix == QStringLiteral(".deb")) {
        // pkexec runs apt-get with elevated rights after authentication; -y answers its questions
        // with yes.
        return InstallCommand{QStringLiteral("pkexec"),
                              {QStringLiteral("apt-get"), QStringLiteral("install"),
                               QStringLiteral("-y"), nativePath},
                              false};
    }
    // The message names both values, e.g. ".dmg" packages on darwin.
    error = QStringLiteral("no installer for \"%1\" packages on %2").arg(suffix, platform);
    return std::nullopt;
}

} // namespace zel
