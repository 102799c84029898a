/*
 * Tests three steps of the update path. SemanticVersion must parse versions and order them by
 * precedence. ReleaseManifest must parse the update server's JSON for one platform key.
 * InstallCommand must choose the installer program and arguments for a downloaded package.
 * Manifest cases are table-driven, each row expecting either a successful parse or a piece of the
 * error text.
 */
#include "ReleaseManifest.h"
#include "InstallCommand.h"
#include "SemanticVersion.h"

#include <QDir>
#include <gtest/gtest.h>

using zel::InstallCommand;
using zel::ReleaseManifest;
using zel::SemanticVersion;

namespace {

TEST(SemanticVersionTest, OrdersBySemverPrecedence) {
    // Each version is lower than the next one.
    const char* ascending[] = {"0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                               "1.0.0",      "1.0.1",        "1.0.10",        "1.1.0",
                               "2.0.0",      "10.0.0"};
    // Numeric parts compare as numbers, so beta.2 comes before beta.11 and 1.0.1 before 1.0.10. A
    // pre-release sorts before its release, and a shorter identifier list sorts first (alpha
    // before alpha.1). Numeric identifiers sort before alphanumeric ones (alpha.1 before
    // alpha.beta). Both directions are checked for each adjacent pair.
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const auto a = SemanticVersion::parse(ascending[i]);
        const auto b = SemanticVersion::parse(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
        EXPECT_LT(SemanticVersion::compare(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(SemanticVersion::compare(*b, *a), 0);
    }
    // Build metadata after '+' takes no part in equality, and a leading 'v' is accepted.
    EXPECT_EQ(*SemanticVersion::parse("1.0.0+build.7"), *SemanticVersion::parse("1.0.0"));
    EXPECT_EQ(*SemanticVersion::parse("v1.2.3"), *SemanticVersion::parse("1.2.3"));
}

TEST(SemanticVersionTest, RefusesWhatIsNotASemanticVersion) {
    // Refused inputs include too few or too many parts and leading zeros in a number or a numeric
    // pre-release. Also refused are an empty pre-release, build or identifier, letters, and
    // surrounding spaces. The last one has a 20-digit major number, above the 64-bit unsigned
    // maximum of about 1.8e19.
    for (const char* bad :
         {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "a.b.c", " 1.0.0",
          "1.0.0 ", "1.0.0-a..b", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(SemanticVersion::parse(bad).has_value()) << bad;
    }
}

struct ManifestCase {
    const char* name;
    const char* json;
    const char* error; // part of the error text; nullptr when it parses
};

TEST(ReleaseManifestTest, ParsesOrRefusesManifests) {
    // null counts as absent, and a whitespace-only url counts as none. A platform entry without
    // its own signature fails even when the top level has one, so the entry replaces the top-level
    // pair rather than being filled in field by field.
    const ManifestCase cases[] = {
            {"top-level download",
             R"({"version":"1.0.1","notes":"fixes","pub_date":"2024-05-01T10:00:00Z",
                 "url":"https://u.example/z.deb","signature":"c2ln"})",
             nullptr},
            {"platform download",
             R"({"version":"1.0.1","platforms":{"linux-x86_64":{"url":"https://u.example/z.deb",
                 "signature":"c2ln"}}})",
             nullptr},
            {"nulls are absent optional fields",
             R"({"version":"1.0.1","notes":null,"pub_date":null,"with_elevated_task":null,
                 "url":"https://u.example/z.deb","signature":"c2ln"})",
             nullptr},
            {"fractional seconds and an offset",
             R"({"version":"1.0.1","pub_date":"2024-05-01T10:00:00.123456+08:00",
                 "url":"https://u.example/z.deb","signature":"c2ln"})",
             nullptr},
            {"not JSON", R"({"version":"1.0.1",)", "not valid JSON"},
            {"not an object", R"(["1.0.1"])", "not a JSON object"},
            {"no version", R"({"url":"https://u.example/z.deb","signature":"c2ln"})",
             "no \"version\""},
            {"numeric version", R"({"version":101,"url":"https://u/z.deb","signature":"c2ln"})",
             "\"version\" is not a string"},
            {"bad version", R"({"version":"1.0","url":"https://u/z.deb","signature":"c2ln"})",
             "not a semantic version"},
            {"notes of wrong type",
             R"({"version":"1.0.1","notes":["a"],"url":"https://u/z.deb","signature":"c2ln"})",
             "\"notes\" is not a string"},
            {"date of wrong type",
             R"({"version":"1.0.1","pub_date":20240501,"url":"https://u/z.deb","signature":"s"})",
             "\"pub_date\" is not a string"},
            {"date without offset",
             R"({"version":"1.0.1","pub_date":"2024-05-01T10:00:00","url":"https://u/z.deb",
                 "signature":"s"})",
             "RFC 3339"},
            {"flag of wrong type",
             R"({"version":"1.0.1","with_elevated_task":"yes","url":"https://u/z.deb",
                 "signature":"s"})",
             "\"with_elevated_task\" is not a boolean"},
            {"no URL", R"({"version":"1.0.1","signature":"c2ln"})", "no download URL"},
            {"empty URL", R"({"version":"1.0.1","url":" ","signature":"c2ln"})", "no download URL"},
            {"no signature", R"({"version":"1.0.1","url":"https://u/z.deb"})", "no signature"},
            {"URL of wrong type", R"({"version":"1.0.1","url":7,"signature":"c2ln"})",
             "\"url\" is not a string"},
            {"signature of wrong type",
             R"({"version":"1.0.1","url":"https://u/z.deb","signature":{"a":1}})",
             "\"signature\" is not a string"},
            {"relative URL", R"({"version":"1.0.1","url":"z.deb","signature":"c2ln"})",
             "not a download URL"},
            {"only other platforms",
             R"({"version":"1.0.1","platforms":{"windows-x86_64":{"url":"https://u/z.msi",
                 "signature":"c2ln"}}})",
             "no download URL for linux-x86_64"},
            {"platform entry without signature",
             R"({"version":"1.0.1","url":"https://u/z.deb","signature":"c2ln",
                 "platforms":{"linux-x86_64":{"url":"https://u/z.deb"}}})",
             "no signature for linux-x86_64"},
            {"platforms of wrong type",
             R"({"version":"1.0.1","platforms":[1],"url":"https://u/z.deb","signature":"s"})",
             "\"platforms\" is not an object"},
            {"platform entry of wrong type",
             R"({"version":"1.0.1","platforms":{"linux-x86_64":"https://u/z.deb"}})",
             "entry for linux-x86_64 is not an object"},
    };
    for (const ManifestCase& c : cases) {
        QString error;
        // Every case is parsed for linux-x86_64, so entries for other platforms play no part.
        const auto m = ReleaseManifest::parse(QByteArray(c.json), "linux-x86_64", error);
        if (!c.error) {
            EXPECT_TRUE(m.has_value()) << c.name << ": " << error.toStdString();
        } else {
            EXPECT_FALSE(m.has_value()) << c.name;
            // Only a substring of the error is compared, which leaves the rest of the message free
            // to change.
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error)))
                    << c.name << ": " << error.toStdString();
        }
    }
}

TEST(ReleaseManifestTest, KeepsFieldsAndPrefersThePlatformEntry) {
    QString error;
    // The linux-x86_64 entry wins over both the top-level url and signature and over the windows
    // entry. The version text keeps its leading 'v', while the parsed version holds the numbers.
    const auto m = ReleaseManifest::parse(R"({
        "version": "v1.2.0-rc.1", "notes": "新功能\nfixes", "pub_date": "2024-05-01T10:00:00Z",
        "with_elevated_task": true, "url": "https://u.example/generic.deb", "signature": "top",
        "platforms": {
            "windows-x86_64": {"url": "https://u.example/z.msi", "signature": "win"},
            "linux-x86_64": {"url": "https://u.example/z_amd64.deb", "signature": "lin"}
        }})",
                                          "linux-x86_64", error);
    ASSERT_TRUE(m.has_value()) << error.toStdString();
    EXPECT_EQ(m->versionText, "v1.2.0-rc.1");
    EXPECT_EQ(m->version.minor, 2u);
    EXPECT_EQ(m->notes, QStringLiteral("新功能\nfixes"));
    EXPECT_EQ(m->pubDateText, "2024-05-01T10:00:00Z");
    // The Z suffix makes the timestamp UTC, so its epoch seconds do not depend on the test
    // machine's time zone.
    EXPECT_EQ(m->pubDate.toSecsSinceEpoch(), 1714557600);
    EXPECT_TRUE(m->withElevatedTask);
    EXPECT_EQ(m->url, QUrl("https://u.example/z_amd64.deb"));
    EXPECT_EQ(m->signature, "lin");
}

TEST(InstallCommandTest, BuildsThePlatformsInstallerCommand) {
    QString error;
    // An .msi goes through msiexec with a passive UI and a restart prompt, and the updater is
    // expected to exit once the installer starts.
    const auto msi = InstallCommand::build("windows", "/tmp/u/zelchat.msi", error);
    ASSERT_TRUE(msi.has_value()) << error.toStdString();
    EXPECT_EQ(msi->program, "msiexec");
    EXPECT_EQ(msi->arguments, QStringList({"/i", QDir::toNativeSeparators("/tmp/u/zelchat.msi"),
                                           "/passive", "/promptrestart"}));
    EXPECT_TRUE(msi->exitAfterStart);

    // The extension check ignores case (.EXE). A setup program is itself the command and gets /P.
    const auto exe = InstallCommand::build("windows", "/tmp/zelchat-setup.EXE", error);
    ASSERT_TRUE(exe.has_value());
    EXPECT_EQ(exe->program, QDir::toNativeSeparators("/tmp/zelchat-setup.EXE"));
    EXPECT_EQ(exe->arguments, QStringList({"/P"}));
    EXPECT_TRUE(exe->exitAfterStart);

    // On Linux the .deb is installed through pkexec and apt-get. The path, space included, stays
    // one argument, and exitAfterStart false means the updater waits for the installer.
    const auto deb = InstallCommand::build("linux", "/home/u/.cache/zelchat 1.deb", error);
    ASSERT_TRUE(deb.has_value());
    EXPECT_EQ(deb->program, "pkexec");
    EXPECT_EQ(deb->arguments,
              QStringList({"apt-get", "install", "-y", "/home/u/.cache/zelchat 1.deb"}));
    EXPECT_FALSE(deb->exitAfterStart);

    const struct {
        const char* platform;
        const char* path;
    } refused[] = {{"linux", "/tmp/z.msi"},    {"linux", "/tmp/z.rpm"}, {"windows", "/tmp/z.deb"},
                   {"darwin", "/tmp/z.dmg"},   {"linux", "z.deb"},      {"linux", ""},
                   {"windows", "-i evil.msi"}, {"linux", "/tmp/nodot"}};
    // Refused cases are an extension not meant for the platform, an unknown platform, a relative
    // or empty path, a path starting with a dash that could be read as an option, and a file with
    // no extension.
    for (const auto& r : refused) {
        // Cleared so a message left by an earlier case cannot satisfy the check below.
        error.clear();
        EXPECT_FALSE(InstallCommand::build(r.platform, r.path, error).has_value())
                << r.platform << " " << r.path;
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
