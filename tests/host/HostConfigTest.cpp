/*
 * Checks how HostConfig picks its update settings. With an empty settings file, load() must return
 * the build values and report a linux x86_64 host. Values written to the per-user settings replace
 * the build values, and empty values fall back to them. A second test checks that the settings
 * file and the download folder sit under a folder named after the application.
 */
#include "HostConfig.h"
#include "Updater.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using zel::HostConfig;

namespace {

TEST(HostConfigTest, PerUserSettingsOverrideTheBuildValues) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);

    const HostConfig defaults = HostConfig::load(settings);
    const HostConfig build = HostConfig::buildDefaults();
    EXPECT_EQ(defaults.updateOrigin, build.updateOrigin);
    EXPECT_EQ(defaults.updatePublicKey, build.updatePublicKey);
    EXPECT_EQ(defaults.platform, "linux");
    EXPECT_EQ(defaults.arch, "x86_64");
    EXPECT_FALSE(defaults.updateOrigin.endsWith('/'));

    // Surrounding spaces and the trailing slash are trimmed, so the endpoint path below is joined
    // with a single slash.
    settings.setValue(HostConfig::kUpdateOriginKey, " http://127.0.0.1:8123/ ");
    settings.setValue(HostConfig::kUpdatePublicKeyKey, "UldTZWNyZXQ=");
    const HostConfig overridden = HostConfig::load(settings);
    EXPECT_EQ(overridden.updateOrigin, "http://127.0.0.1:8123");
    EXPECT_EQ(overridden.updatePublicKey, "UldTZWNyZXQ=");
    EXPECT_EQ(zel::Updater::endpointUrl(overridden.updateEndpointTemplate(), "1.0.0",
                                        overridden.platform, overridden.arch),
              QUrl("http://127.0.0.1:8123/v1/common/updater/linux/1.0.0"));

    // Empty values fall back to the build values.
    settings.setValue(HostConfig::kUpdateOriginKey, "");
    EXPECT_EQ(HostConfig::load(settings).updateOrigin, build.updateOrigin);
}

TEST(HostConfigTest, PerUserFilesLiveInTheApplicationsFolder) {
    // The expected paths contain the application name, so it is set before either path is read.
    QCoreApplication::setApplicationName("com.zelchat.app");
    EXPECT_TRUE(HostConfig::settingsFilePath().endsWith("/com.zelchat.app/settings.ini"))
            << HostConfig::settingsFilePath().toStdString();
    EXPECT_TRUE(HostConfig::downloadDir().contains("/com.zelchat.app/"));
}

} // namespace
