/*
 * Checks the record that describes a running build: how its fields are gathered, how its texts are
 * put together and how host files are read. Data takes two routes. Gathering tests pass a bundle
 * with a chosen info dictionary through gather(), while most text tests start from a hand-filled
 * record, so their expected strings depend on nothing read from the host. The commit hash comes
 * from a process-wide provider, so tests that set it share a fixture that clears it again. Tests
 * of the system readers pass in file paths, which lets temporary files stand in for the real ones.
 */
#include "QuorCore/AppVersionInfo.h"
#include "QuorCore/AppBundle.h"

#include "OddFiles.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Passing {} for the dictionary makes an empty optional, not an optional holding an empty map, so
// bundleWith({}) and bundleWith(std::nullopt) both describe a bundle without an info dictionary.
// Paths, compiler and Qt version keep their AppBundle defaults unless the test sets them
// afterwards.
AppBundle bundleWith(std::optional<QVariantMap> info, bool debuggable = false) {
    AppBundle bundle;
    bundle.infoDictionary = std::move(info);
    bundle.debuggable = debuggable;
    return bundle;
}

// A record with fixed facts, for the texts.
AppVersionInfo sampleRecord(DistributionChannel channel = DistributionChannel::unnotarized) {
    // Commit hash, compiler, Qt version and the ad hoc fields stay at their defaults. The texts
    // therefore show no hash and name Xcode and the SDK; a test that wants another shape sets the
    // field on its own copy.
    AppVersionInfo info;
    info.appName = QStringLiteral("Kestrune");
    info.version = QStringLiteral("1.4");
    info.build = QStringLiteral("27");
    info.channel = channel;
    info.osDescription = QStringLiteral("macOS 14.5");
    info.hardwareModel = QStringLiteral("MacBookPro16,1");
    info.xcodeVersion = QStringLiteral("16.4");
    info.sdkName = QStringLiteral("macosx15.5");
    return info;
}

// Restores the process-wide provider after each test.
class CommitProviderTest : public ::testing::Test {
protected:
    // One test installs a lambda that captures a local counter by reference. Left in place, a
    // later gather() would call it after that local is gone, and tests that expect no hash in
    // their texts would depend on run order.
    void TearDown() override { AppVersionInfo::commitHashProvider = nullptr; }
};

using TestFiles::writeFile;

} // namespace

TEST(AppVersionInfoXcode, DTXcodeBecomesMajorDotMinor) {
    // The results fit reading the text as a number n and printing n / 100, a dot, then the tens
    // digit. So 1640 gives 16 and 4, the last digit is dropped (1641 is also 16.4), and 164 gives
    // 1.6. Numbers below 100 give "?", which is why "+40" fails although "+640" passes. A leading
    // blank is refused, and so is a QVariant holding an integer instead of text.
    const struct {
        QVariant value;
        const char *expected;
    } cases[] = {
        {QStringLiteral("1640"), "16.4"},
        {QStringLiteral("2600"), "26.0"},
        {QStringLiteral("0940"), "9.4"},
        {QStringLiteral("164"), "1.6"},
        {QStringLiteral("1641"), "16.4"},
        {QStringLiteral("16"), "?"},
        {QStringLiteral("16a0"), "?"},
        {QStringLiteral("x640"), "?"},
        {QStringLiteral("+640"), "6.4"},
        {QStringLiteral("+40"), "?"},
        {QVariant(1640), "?"},
        {QVariant(), "?"},
        {QStringLiteral(" 640"), "?"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppVersionInfo::xcodeVersionText(c.value), QString::fromUtf8(c.expected))
            << c.value.toString().toStdString();
}

TEST_F(CommitProviderTest, GatherReadsNamesWithFallbacks) {
    // A display name of the wrong type must not win or blank the name: the lookup goes on to
    // CFBundleName.
    const AppVersionInfo named = AppVersionInfo::gather(bundleWith(QVariantMap{
        {QStringLiteral("CFBundleName"), QStringLiteral("Kestrune")},
        {QStringLiteral("CFBundleDisplayName"), 7}, // not text: ignored
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4")},
        {QStringLiteral("CFBundleVersion"), QStringLiteral("27")},
        {QStringLiteral("DTXcode"), QStringLiteral("1640")},
        {QStringLiteral("DTSDKName"), QStringLiteral("macosx15.5")},
    }));
    EXPECT_EQ(named.appName, "Kestrune");
    EXPECT_EQ(named.versionString(), "1.4 (27)");
    EXPECT_EQ(named.xcodeVersion, "16.4");
    EXPECT_EQ(named.sdkName, "macosx15.5");
    // No provider is installed at this point, and that has to read as an empty hash, not as a
    // placeholder text.
    EXPECT_TRUE(named.commitHash.isEmpty());

    // Without a dictionary each field taken from it has its own fallback. The two system
    // descriptions do not come from the dictionary, so they must be filled even here. An
    // environment with SIMULATOR_MODEL_IDENTIFIER set to empty would break the last check, because
    // that value is returned as it is.
    const AppVersionInfo bare = AppVersionInfo::gather(bundleWith(std::nullopt));
    EXPECT_EQ(bare.appName, "App");
    EXPECT_EQ(bare.version, "0.0");
    EXPECT_EQ(bare.build, "0");
    EXPECT_EQ(bare.xcodeVersion, "?");
    EXPECT_EQ(bare.sdkName, "?");
    EXPECT_FALSE(bare.osDescription.isEmpty());
    EXPECT_FALSE(bare.hardwareModel.isEmpty());
}

TEST_F(CommitProviderTest, ProviderAnswerUnknownMeansNoCommit) {
    // Only the exact lower-case word stands for "no commit". "Unknown" with a capital is kept as
    // if it were a hash, so the comparison must stay case-sensitive.
    AppVersionInfo::commitHashProvider = [] { return QStringLiteral("unknown"); };
    EXPECT_TRUE(AppVersionInfo::gather(bundleWith({})).commitHash.isEmpty());
    AppVersionInfo::commitHashProvider = [] { return QStringLiteral("Unknown"); };
    EXPECT_EQ(AppVersionInfo::gather(bundleWith({})).commitHash, "Unknown");
    // The counter pins that one gather() asks the provider exactly once.
    int calls = 0;
    AppVersionInfo::commitHashProvider = [&calls] {
        ++calls;
        return QStringLiteral("abc1234");
    };
    EXPECT_EQ(AppVersionInfo::gather(bundleWith({})).commitHash, "abc1234");
    EXPECT_EQ(calls, 1);
}

TEST(AppVersionInfoChannel, DebugBuildIsDevelopmentAndReleaseIsUnsigned) {
    // The debuggable flag alone makes the difference between these two results; neither bundle has
    // a dictionary or a profile path.
    EXPECT_EQ(AppVersionInfo::gather(bundleWith({}, true)).channel, DistributionChannel::xcode);
    EXPECT_EQ(AppVersionInfo::gather(bundleWith({}, false)).channel, DistributionChannel::unsignedBuild);
}

TEST(AppVersionInfoChannel, DetectionNeverGivesAdHocSoNoDeviceCount) {
    // Even with an ad hoc profile inside the bundle, the channel of a running copy is not ad hoc.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Contents"));
    writeFile(dir.filePath(QStringLiteral("Contents/embedded.provisionprofile")),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Name</key><string>P</string>"
              "<key>ProvisionedDevices</key><array><string>a</string></array></dict></plist>");
    // The profile written above lists one device, so a channel taken from it would be ad hoc with
    // a count of 1. The bundle path is set to its folder to give gather() the chance to find it,
    // and the device count must still stay unset.
    AppBundle bundle = bundleWith({});
    bundle.bundlePath = dir.path();
    const AppVersionInfo info = AppVersionInfo::gather(bundle);
    EXPECT_FALSE(info.adHocDeviceCount.has_value());
    EXPECT_FALSE(info.profileExpiry.has_value());
}

TEST(AppVersionInfoTexts, LinesOfAnUnnotarizedRecord) {
    // The same facts are joined differently by each text. The full description puts a middle dot
    // between its main parts but only a space between the Xcode and SDK items, while the detail
    // texts put a dot there. detailLines() has the version line that detailText() leaves out.
    const AppVersionInfo info = sampleRecord();
    EXPECT_EQ(info.fullDescription(),
              QStringLiteral(
                  "Kestrune v1.4 (27) Unnotarized \u00B7 macOS 14.5 \u00B7 MacBookPro16,1 \u00B7 Xcode 16.4 "
                  "SDK macosx15.5"));
    EXPECT_EQ(info.titleLine(), "Kestrune v1.4 (27) Unnotarized");
    EXPECT_EQ(info.versionString(), "1.4 (27)");
    EXPECT_EQ(info.detailText(), QStringLiteral("Xcode 16.4 \u00B7 SDK macosx15.5\nUnnotarized"));
    EXPECT_EQ(info.detailLines(), QStringList({QStringLiteral("Ver 1.4 \u00B7 Build 27"),
                                               QStringLiteral("Xcode 16.4 \u00B7 SDK macosx15.5"),
                                               QStringLiteral("Unnotarized")}));
}

TEST(AppVersionInfoTexts, CommitAndPublicChannels) {
    // A notarized record has no badge, so the title ends after the build number, while the full
    // description still spells out "Notarized". The detail text likewise drops its closing channel
    // line.
    AppVersionInfo info = sampleRecord(DistributionChannel::notarized);
    info.commitHash = QStringLiteral("abc1234");
    EXPECT_EQ(info.titleLine(), "Kestrune v1.4 (27)");
    EXPECT_TRUE(
        info.fullDescription().startsWith(QStringLiteral("Kestrune v1.4 (27) [abc1234] Notarized \u00B7 ")));
    EXPECT_EQ(info.detailText(), QStringLiteral("Hash abc1234\nXcode 16.4 \u00B7 SDK macosx15.5"));
    // Three lines as for the unnotarized record, but a different three: version, hash and
    // toolchain, with no channel line.
    EXPECT_EQ(info.detailLines().size(), 3);

    // An empty hash removes its whole part, including the "Hash" line and the square brackets,
    // instead of leaving an empty pair.
    info.commitHash.clear();
    EXPECT_EQ(info.detailText(), QStringLiteral("Xcode 16.4 \u00B7 SDK macosx15.5"));
    EXPECT_FALSE(info.fullDescription().contains(QLatin1Char('[')));
    EXPECT_EQ(sampleRecord(DistributionChannel::appStore).titleLine(), "Kestrune v1.4 (27)");
}

TEST(AppVersionInfoTexts, AdHocDevicePart) {
    AppVersionInfo info = sampleRecord(DistributionChannel::adHoc);
    // Only the number 1 takes the singular. Zero is a known count and is printed as "0 devices";
    // it differs from an unset count, which is why the field is an optional.
    info.adHocDeviceCount = 1;
    EXPECT_TRUE(info.fullDescription().contains(QStringLiteral("AdHoc (1 device) \u00B7")));
    info.adHocDeviceCount = 0;
    EXPECT_TRUE(info.fullDescription().contains(QStringLiteral("AdHoc (0 devices) \u00B7")));
    // The expiry goes inside the same parentheses after the count, as a plain year-month-day date.
    // The cases above leave it unset and get no "expires" part.
    info.adHocDeviceCount = 3;
    info.profileExpiry = QDateTime(QDate(2026, 6, 7), QTime(12, 0)); // local noon
    EXPECT_TRUE(
        info.fullDescription().contains(QStringLiteral("AdHoc (3 devices, expires 2026-06-07) \u00B7")));

    // A count left on a record of another channel must not leak into its text: the channel decides
    // whether the device part appears at all.
    AppVersionInfo notAdHoc = sampleRecord(DistributionChannel::testFlight);
    notAdHoc.adHocDeviceCount = 3;
    EXPECT_FALSE(notAdHoc.fullDescription().contains(QStringLiteral("device")));
}

TEST(AppVersionInfoTexts, ALinuxBuildNamesItsCompilerAndQtWhereXcodeAndTheSDKStood) {
    AppBundle bundle =
        bundleWith(QVariantMap{{QStringLiteral("CFBundleName"), QStringLiteral("Kestrune")},
                               {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4")},
                               {QStringLiteral("CFBundleVersion"), QStringLiteral("27")}});
    // Compiler and Qt version are fields of the bundle, not dictionary keys, and gather() copies
    // them over. Once they are filled, the texts name them in place of the Xcode and SDK pair.
    bundle.compiler = QStringLiteral("GCC 12.2.0");
    bundle.qtVersion = QStringLiteral("6.4.2");
    AppVersionInfo info = AppVersionInfo::gather(bundle);
    EXPECT_EQ(info.compiler, "GCC 12.2.0");
    EXPECT_EQ(info.qtVersion, "6.4.2");
    // gather() has just filled these two from the machine running the test, so fixed values
    // replace them before the whole string is compared. The expected text also has no hash in
    // brackets, so it relies on no commit provider being left installed by an earlier test.
    info.osDescription = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    info.hardwareModel = QStringLiteral("ThinkPad X1");
    EXPECT_EQ(
        info.fullDescription(),
        QStringLiteral("Kestrune v1.4 (27) Unsigned \u00B7 Debian GNU/Linux 12 (bookworm) \u00B7 ThinkPad X1 "
                       "\u00B7 GCC 12.2.0 Qt 6.4.2"));
    EXPECT_EQ(info.toolchainLine(), QStringLiteral("GCC 12.2.0 \u00B7 Qt 6.4.2"));
    EXPECT_EQ(info.detailText(), QStringLiteral("GCC 12.2.0 \u00B7 Qt 6.4.2\nUnsigned"));
}

// A window's heading names no kind of build this desktop has no word for: every build here is
// unsigned. The stored title line (what another station reads) keeps its badge.
TEST(AppVersionInfoTexts, TheShownTitleLineSaysNothingOfSigning) {
    struct Case {
        DistributionChannel channel;
        const char *shown;
    };
    // The unsigned and notarized records must come out identical, while a development build keeps
    // its badge. Hiding badges for each channel alike would break the last case.
    const Case cases[] = {
        {DistributionChannel::unsignedBuild, "Kestrune v1.4 (27)"},
        {DistributionChannel::notarized, "Kestrune v1.4 (27)"},
        {DistributionChannel::xcode, "Kestrune v1.4 (27) Xcode"},
    };
    for (const Case &c : cases) {
        const AppVersionInfo info = sampleRecord(c.channel);
        EXPECT_EQ(info.shownTitleLine(), QString::fromUtf8(c.shown));
    }
    // The same unsigned record still carries its word in titleLine(), so the two methods cannot be
    // merged.
    EXPECT_EQ(sampleRecord(DistributionChannel::unsignedBuild).titleLine(), "Kestrune v1.4 (27) Unsigned");
}

TEST(AppVersionInfoTexts, AboutCreditsAreEscapedRichText) {
    AppVersionInfo info = sampleRecord(DistributionChannel::notarized);
    // Field values end up inside markup. Unescaped, this one would be taken as a bold tag and
    // vanish from the visible text; escaped, it shows as typed. The second check also pins that
    // the credits do not use <br> to separate their lines.
    info.sdkName = QStringLiteral("<b>");
    const QString credits = info.aboutPanelCredits();
    EXPECT_TRUE(credits.contains(QStringLiteral("SDK &lt;b&gt;")));
    EXPECT_FALSE(credits.contains(QStringLiteral("<br>")));
    EXPECT_TRUE(credits.startsWith(QStringLiteral("<div align=\"center\">")));
}

TEST(AppVersionInfoSystem, OSDescriptionFromOsRelease) {
    QTemporaryDir dir;
    // PRETTY_NAME wins over NAME and VERSION_ID although it stands between them in the file, and
    // its surrounding quotes are removed.
    const QString pretty = dir.filePath(QStringLiteral("pretty"));
    writeFile(
        pretty,
        "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n");
    EXPECT_EQ(AppVersionInfo::makeOSDescription(pretty), "Debian GNU/Linux 12 (bookworm)");
    // Without PRETTY_NAME the result is NAME, a blank and VERSION_ID: "Fedora" and "40" give
    // "Fedora 40". Unquoted values and a leading comment line must be coped with.
    const QString plain = dir.filePath(QStringLiteral("plain"));
    writeFile(plain, "# comment\nNAME=Fedora\nVERSION_ID=40\n");
    EXPECT_EQ(AppVersionInfo::makeOSDescription(plain), "Fedora 40");
    // The fallback text for an absent file depends on the host, so only its not being empty can be
    // checked.
    EXPECT_FALSE(AppVersionInfo::makeOSDescription(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

TEST(AppVersionInfoSystem, HardwareModelAndSystemStrings) {
    QTemporaryDir dir;
    const QString product = dir.filePath(QStringLiteral("product_name"));
    // The explicit length is needed because the bytes contain a NUL, at which the plain
    // constructor would stop. 18 counts the 17 written characters and the literal's own
    // terminator. The reader must drop the line end and what follows the NUL, leaving "ThinkPad
    // X1".
    writeFile(product, QByteArray("ThinkPad X1\n\0junk", 18));
    EXPECT_EQ(AppVersionInfo::systemString(product), "ThinkPad X1");
    EXPECT_EQ(AppVersionInfo::makeHardwareModel(product), "ThinkPad X1");
    // Without firmware tables (a container, most ARM boards) the banner says so in words.
    EXPECT_EQ(AppVersionInfo::makeHardwareModel(dir.filePath(QStringLiteral("missing"))), "unknown model");
    // A file that holds just a line end is treated like an absent one, so a blank model name never
    // reaches the banner by this route.
    const QString empty = dir.filePath(QStringLiteral("empty"));
    writeFile(empty, "\n");
    EXPECT_EQ(AppVersionInfo::makeHardwareModel(empty), "unknown model");
    const QString broken = dir.filePath(QStringLiteral("broken"));
    // The literal is split because a B directly after \xFF would be read as a further hex digit.
    // The lone byte is not valid UTF-8 and must turn into one replacement character without losing
    // its neighbours.
    writeFile(broken, "A\xFF"
                      "B");
    EXPECT_EQ(AppVersionInfo::systemString(broken), QStringLiteral("A\uFFFDB"));

    // A variable that is set, even to nothing, takes precedence over the file, so the test is for
    // being set and not for having content. It has to be unset again because other tests in this
    // process expect a model that is not empty.
    qputenv("SIMULATOR_MODEL_IDENTIFIER", "");
    EXPECT_EQ(AppVersionInfo::makeHardwareModel(product), "");
    qunsetenv("SIMULATOR_MODEL_IDENTIFIER");
}

// The system files are read only as regular files of a few kilobytes: a pipe in their place is not
// waited on, a link to an endless device or a 4 GiB file is not read, and each reads as unknown.
TEST(AppVersionInfoSystem, WhatIsNoSmallRegularFileReadsAsUnknown) {
    for (const OddFiles::Kind kind : OddFiles::allKinds) {
        SCOPED_TRACE(OddFiles::name(kind));
        QTemporaryDir dir;
        const QString product = dir.filePath(QStringLiteral("product_name"));
        const QString release = dir.filePath(QStringLiteral("os-release"));
        OddFiles::make(kind, product);
        OddFiles::make(kind, release);
        // The watchdog is created before the first read and stopped before it is asked, so its
        // answer covers just the reads in between.
        OddFiles::PipeWatchdog watchdog(
            {product, OddFiles::pipeBeside(product), release, OddFiles::pipeBeside(release)});
        EXPECT_EQ(AppVersionInfo::systemString(product), "?");
        EXPECT_EQ(AppVersionInfo::makeHardwareModel(product), "unknown model");
        // The text for an unreadable release file varies with the host, so it is compared with the
        // result for an absent file instead of a fixed string.
        EXPECT_EQ(AppVersionInfo::makeOSDescription(release),
                  AppVersionInfo::makeOSDescription(dir.filePath("missing")));
        watchdog.stop();
        EXPECT_FALSE(watchdog.fired());
    }
}

TEST(AppVersionInfoCurrent, MainBundleUsesTheConfiguredBuild) {
    // current() returns a reference to one shared record; the address check below pins that a
    // second call does not build another.
    const AppVersionInfo &info = AppVersionInfo::current();
    EXPECT_EQ(info.appName, "Kestrune");
    EXPECT_EQ(&info, &AppVersionInfo::current());
    EXPECT_EQ(info.xcodeVersion, "?");
    EXPECT_TRUE(info.fullDescription().startsWith(QStringLiteral("Kestrune v")));
    // The banner of this build: no placeholder where the Mac build names Xcode and its SDK.
    const QString banner = info.fullDescription();
    // Other compilers fail here on purpose of the pattern: the name must begin with GCC or Clang
    // and a blank, and the banner must then end with that name followed by the Qt version the test
    // was built with.
    EXPECT_TRUE(info.compiler.startsWith(QStringLiteral("GCC ")) ||
                info.compiler.startsWith(QStringLiteral("Clang ")))
        << info.compiler.toStdString();
    EXPECT_EQ(info.qtVersion, QStringLiteral(QT_VERSION_STR));
    EXPECT_TRUE(
        banner.endsWith(QStringLiteral(" \u00B7 ") + info.compiler + QStringLiteral(" Qt " QT_VERSION_STR)))
        << banner.toStdString();
    EXPECT_FALSE(banner.contains(QStringLiteral("Xcode"))) << banner.toStdString();
    // The Xcode field of this record is "?", so the search shows that the placeholder is not
    // printed between two parts. A model of "?" would mean that the raw file reader's answer was
    // used without being put into words.
    EXPECT_FALSE(banner.contains(QStringLiteral(" ? "))) << banner.toStdString();
    EXPECT_FALSE(info.hardwareModel.isEmpty());
    EXPECT_NE(info.hardwareModel, QStringLiteral("?"));
}

TEST(AppVersionInfoCurrent, BuildCommitIsSevenHexCharactersOrUnknown) {
    const QString commit = AppVersionInfo::buildCommitHash();
    // A build without a known commit passes with the word itself. Otherwise the length alone would
    // also accept seven letters of any kind, so the text is parsed in base 16 as well.
    if (commit != QLatin1String("unknown")) {
        EXPECT_EQ(commit.size(), 7);
        bool ok = false;
        commit.toULongLong(&ok, 16);
        EXPECT_TRUE(ok) << commit.toStdString();
    }
}
