/*
 * Checks how a provisioning profile is found and parsed, and what is derived from it. A property
 * list is located inside surrounding bytes, read into typed fields under strict rules, and then
 * sorted into a kind or a distribution channel; its device identifiers are looked up for chip and
 * device class. Parsing tests feed bytes or maps, embedded-file tests lay out a small bundle in a
 * temporary folder, and rule tests fill a profile by hand. Optional results stand for "no such
 * fact".
 */
#include "QuorCore/ProvisioningProfile.h"
#include "QuorCore/AppBundle.h"
#include "QuorCore/DistributionChannel.h"
#include "QuorCore/ProvisionedDevice.h"

#include "OddFiles.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The body is placed inside the top-level dictionary as it is, so callers must pass well-formed
// key and value elements and escape the text themselves.
QByteArray plistXml(const QByteArray &dictBody) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>" +
           dictBody + "</dict></plist>";
}

using TestFiles::writeFile;

// The profile has a name but no dates, team or expiry, so tests can set just the fact they are
// about. The flags are independent here; which one wins is left to the code under test.
ProvisioningProfile profileWith(QStringList udids, bool getTaskAllow = false, bool allDevices = false,
                                bool beta = false) {
    ProvisioningProfile profile;
    profile.name = QStringLiteral("P");
    for (const QString &udid : udids)
        profile.devices.append(ProvisionedDevice{udid});
    profile.getTaskAllow = getTaskAllow;
    profile.provisionsAllDevices = allDevices;
    profile.betaReportsActive = beta;
    return profile;
}

// Eight digits, a dash, then sixteen more: the form recognised as a modern identifier. The part
// before the dash names the chip.
const QString a13 = QStringLiteral("00008030-001A2B3C4D5E6F70");

} // namespace

TEST(DistributionChannel, CasesTextsAndRawValues) {
    const QList<DistributionChannel> all = DistributionChannel::allCases();
    // The count and the two ends pin the order of the list as well as its length. The assertion
    // stops the test before first() and last() are used on a list that could be empty.
    ASSERT_EQ(all.size(), 9);
    EXPECT_EQ(all.first(), DistributionChannel::appStore);
    EXPECT_EQ(all.last(), DistributionChannel::enterprise);
    // The round trip catches a case whose text is misspelt or shared with another, because
    // fromRawValue() would then return nothing or the other case.
    for (const DistributionChannel channel : all)
        EXPECT_EQ(DistributionChannel::fromRawValue(channel.rawValue()), channel);
    // The raw text differs from the enumerator's name, since "unsigned" is a C++ keyword. Matching
    // is case-sensitive, so the capitalised form finds nothing.
    EXPECT_EQ(DistributionChannel(DistributionChannel::unsignedBuild).rawValue(), "unsigned");
    EXPECT_FALSE(DistributionChannel::fromRawValue(QStringLiteral("Unsigned")).has_value());
    EXPECT_EQ(DistributionChannel(DistributionChannel::appStore).displayName(), "App Store");
    // The badge and the display name are separate: a notarized copy has no badge, and ad hoc has
    // one written without a blank.
    EXPECT_FALSE(DistributionChannel(DistributionChannel::notarized).badge().has_value());
    EXPECT_EQ(DistributionChannel(DistributionChannel::adHoc).badge(), QStringLiteral("AdHoc"));
    EXPECT_EQ(DistributionChannel(DistributionChannel::simulator).displayName(), "Simulator");
}

TEST(DistributionChannel, FromProfile) {
    // No profile and a profile without devices or flags both mean the App Store. With the same
    // single device, the debug entitlement decides between Xcode and ad hoc, and the flag for
    // provisioning all devices outranks the device list and gives enterprise.
    EXPECT_EQ(DistributionChannel::fromProfile(std::nullopt), DistributionChannel::appStore);
    EXPECT_EQ(DistributionChannel::fromProfile(profileWith({a13}, true)), DistributionChannel::xcode);
    EXPECT_EQ(DistributionChannel::fromProfile(profileWith({a13}, false)), DistributionChannel::adHoc);
    EXPECT_EQ(DistributionChannel::fromProfile(profileWith({}, false, false, true)),
              DistributionChannel::testFlight);
    EXPECT_EQ(DistributionChannel::fromProfile(profileWith({a13}, false, true)),
              DistributionChannel::enterprise);
    EXPECT_EQ(DistributionChannel::fromProfile(profileWith({})), DistributionChannel::appStore);
}

TEST(ProvisioningProfile, ParseFindsThePlistInsideTheContainer) {
    const QByteArray body = "<key>Name</key><string>Team Profile</string>"
                            "<key>TeamName</key><string>Orlenza</string>"
                            "<key>CreationDate</key><date>2026-01-02T03:04:05Z</date>"
                            "<key>ExpirationDate</key><date>2027-01-02T03:04:05Z</date>"
                            "<key>ProvisionedDevices</key><array><string>" +
                            a13.toUtf8() +
                            "</string><string>abc</string></array>"
                            "<key>Entitlements</key><dict><key>get-task-allow</key><false/></dict>";
    const QByteArray file =
        QByteArray("\x30\x82\x10\x00 signed container ") + plistXml(body) + "\x00\x01 signature";
    // The property list does not begin at the first byte, so parse() has to search for it instead
    // of handing the whole input to an XML reader.
    const auto profile = ProvisioningProfile::parse(file);
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->name, "Team Profile");
    EXPECT_EQ(profile->teamName, QStringLiteral("Orlenza"));
    // The trailing Z in the date marks UTC. Comparing with a UTC time keeps the result the same in
    // whatever zone the test runs.
    EXPECT_EQ(profile->creationDate, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
    ASSERT_EQ(profile->devices.size(), 2);
    EXPECT_EQ(profile->devices.at(1).udid, "abc");
    // Two listed devices with the debug entitlement set to false and no flag for all devices make
    // the profile ad hoc.
    EXPECT_EQ(profile->kind(), ProvisioningProfile::Kind::adHoc);
    EXPECT_TRUE(profile->isAdHoc());
}

TEST(ProvisioningProfile, ParseRejectsWhatIsNotAProfile) {
    // Each input fails at a different stage: no closing tag, tags in the wrong order, no name, a
    // name that is not text, a top level that is no dictionary, and no tags at all. A name is the
    // one field shown here whose absence rejects the whole profile.
    EXPECT_FALSE(ProvisioningProfile::parse("<?xml version=\"1.0\"?><plist><dict>").has_value());
    // A closing tag before the opening one is not used.
    EXPECT_FALSE(ProvisioningProfile::parse("</plist><?xml version=\"1.0\"?><plist><dict><key>Name</key>"
                                            "<string>x</string></dict>")
                     .has_value());
    EXPECT_FALSE(
        ProvisioningProfile::parse(plistXml("<key>TeamName</key><string>no name</string>")).has_value());
    EXPECT_FALSE(ProvisioningProfile::parse(plistXml("<key>Name</key><integer>4</integer>")).has_value());
    EXPECT_FALSE(ProvisioningProfile::parse("<?xml version=\"1.0\"?><plist><array/></plist>").has_value());
    EXPECT_FALSE(ProvisioningProfile::parse("no markers at all").has_value());
}

TEST(ProvisioningProfile, FromPlistTypeRules) {
    // Wrong types in the optional fields do not reject the profile, they just leave the field
    // unset. One number among the devices discards the whole list, including the good entry. The
    // integer 1 counts as true, but the text "YES" does not, and a date given as text is ignored.
    const auto mixed = ProvisioningProfile::fromPlist({
        {QStringLiteral("Name"), QStringLiteral("P")},
        {QStringLiteral("ProvisionedDevices"), QVariantList{a13, 5}},
        {QStringLiteral("ProvisionsAllDevices"), 1},
        {QStringLiteral("Entitlements"),
         QVariantMap{{QStringLiteral("get-task-allow"), QStringLiteral("YES")},
                     {QStringLiteral("beta-reports-active"), true}}},
        {QStringLiteral("CreationDate"), QStringLiteral("2026-01-01")},
    });
    ASSERT_TRUE(mixed.has_value());
    EXPECT_TRUE(mixed->devices.isEmpty());
    EXPECT_TRUE(mixed->provisionsAllDevices);
    EXPECT_FALSE(mixed->getTaskAllow);
    EXPECT_TRUE(mixed->betaReportsActive);
    EXPECT_FALSE(mixed->creationDate.has_value());
    // The number 1 accepted for ProvisionsAllDevices is what makes this enterprise, so the lenient
    // flag reading has a visible effect on the kind.
    EXPECT_EQ(mixed->kind(), ProvisioningProfile::Kind::enterprise);

    const auto textFlag =
        ProvisioningProfile::fromPlist({{QStringLiteral("Name"), QStringLiteral("P")},
                                        {QStringLiteral("ProvisionsAllDevices"), QStringLiteral("YES")}});
    ASSERT_TRUE(textFlag.has_value());
    EXPECT_FALSE(textFlag->provisionsAllDevices);
}

TEST(ProvisioningProfile, LoadEmbeddedPrefersTheResourceAndSkipsUnreadableOnes) {
    QTemporaryDir dir;
    AppBundle bundle;
    bundle.bundlePath = dir.filePath(QStringLiteral("App"));
    bundle.resourcePath = dir.filePath(QStringLiteral("App/Contents/Resources"));
    const QString resource = bundle.resourcePath + QStringLiteral("/embedded.mobileprovision");
    const QString contents = bundle.bundlePath + QStringLiteral("/Contents/embedded.provisionprofile");

    // This resource is a readable property list, but it has no name and so is no profile. The
    // search must go on to the next candidate instead of stopping at the first file that exists.
    writeFile(resource, plistXml("<key>TeamName</key><string>nameless</string>"));
    writeFile(contents, plistXml("<key>Name</key><string>From Contents</string>"));
    ASSERT_TRUE(ProvisioningProfile::loadEmbedded(bundle).has_value());
    EXPECT_EQ(ProvisioningProfile::loadEmbedded(bundle)->name, "From Contents");

    // With both candidates valid the resource wins. The file under Contents is still there, so
    // this shows the order of preference, and also that a second call reads the disk again.
    writeFile(resource, plistXml("<key>Name</key><string>From Resource</string>"));
    EXPECT_EQ(ProvisioningProfile::loadEmbedded(bundle)->name, "From Resource");

    // No resource path is set and the bundle folder was not created; that must end in "no profile"
    // and not in an error.
    AppBundle empty;
    empty.bundlePath = dir.filePath(QStringLiteral("Nothing"));
    EXPECT_FALSE(ProvisioningProfile::loadEmbedded(empty).has_value());
}

// A profile is read only as a regular file of some kilobytes: what else stands in its place is
// skipped without waiting or reading, and the next candidate is used.
TEST(ProvisioningProfile, LoadEmbeddedSkipsWhatIsNoRegularFile) {
    for (const OddFiles::Kind kind : OddFiles::allKinds) {
        SCOPED_TRACE(OddFiles::name(kind));
        QTemporaryDir dir;
        AppBundle bundle;
        bundle.bundlePath = dir.filePath(QStringLiteral("App"));
        bundle.resourcePath = dir.filePath(QStringLiteral("App/Contents/Resources"));
        const QString resource = bundle.resourcePath + QStringLiteral("/embedded.mobileprovision");
        // The odd entry takes the place of the preferred candidate, while the valid file below is
        // the fallback. The right answer therefore proves both that the first was skipped and that
        // the search continued.
        OddFiles::make(kind, resource);
        writeFile(bundle.bundlePath + QStringLiteral("/Contents/embedded.provisionprofile"),
                  plistXml("<key>Name</key><string>From Contents</string>"));
        OddFiles::PipeWatchdog watchdog({resource, OddFiles::pipeBeside(resource)});
        const auto profile = ProvisioningProfile::loadEmbedded(bundle);
        watchdog.stop();
        EXPECT_FALSE(watchdog.fired());
        // The profile is dereferenced on the next line, so an empty result has to end the test
        // here.
        ASSERT_TRUE(profile.has_value());
        EXPECT_EQ(profile->name, "From Contents");
    }
}

TEST(ProvisioningProfile, DaysUntilExpiryCountsCalendarDays) {
    ProvisioningProfile profile = profileWith({});
    // Without an expiry date there is no number of days; zero would wrongly mean "expires today".
    EXPECT_FALSE(profile.daysUntilExpiry(QDateTime::currentDateTime()).has_value());
    const QDateTime morning(QDate(2026, 6, 7), QTime(8, 0));
    // Dates are compared, not hours. Later on the same day is 0, and 23:59 the evening before is
    // -1 although only about eight hours have passed. 00:01 on the 10th is 3 days from the 7th,
    // although the time between is less than 2 days and 17 hours; dividing the seconds would give
    // 2.
    profile.expirationDate = QDateTime(QDate(2026, 6, 7), QTime(23, 0));
    EXPECT_EQ(profile.daysUntilExpiry(morning), 0);
    profile.expirationDate = QDateTime(QDate(2026, 6, 6), QTime(23, 59));
    EXPECT_EQ(profile.daysUntilExpiry(morning), -1);
    profile.expirationDate = QDateTime(QDate(2026, 6, 10), QTime(0, 1));
    EXPECT_EQ(profile.daysUntilExpiry(morning), 3);
}

TEST(ProvisionedDevice, ChipsClassesAndLegacyUDIDs) {
    // The chip is known but is used in phones and tablets alike, so the class is "either" and not
    // a guess at one of them.
    const ProvisionedDevice modern{a13};
    EXPECT_TRUE(modern.isModernUDID());
    EXPECT_EQ(modern.chipID(), QStringLiteral("00008030"));
    EXPECT_EQ(modern.chipDescription(), "A13");
    EXPECT_EQ(modern.deviceClass(), ProvisionedDevice::DeviceClass::either);

    // The chip number is returned in the letter case it was given. It has the modern form but no
    // matching chip, so the text quotes the number to let a reader look it up.
    const ProvisionedDevice lowerCase{QStringLiteral("0000803a-001A2B3C4D5E6F70")};
    EXPECT_EQ(lowerCase.chipID(), QStringLiteral("0000803a"));
    EXPECT_EQ(lowerCase.chipDescription(), "Unknown (0000803a)");
    EXPECT_EQ(lowerCase.deviceClass(), ProvisionedDevice::DeviceClass::unknown);

    const ProvisionedDevice legacy{QStringLiteral("0123456789abcdef0123456789abcdef01234567")};
    // This has the same 25 characters in length as a modern identifier, with an X where the dash
    // belongs. The length alone must not be enough, so it is treated like the old 40-digit form.
    const ProvisionedDevice noDash{QStringLiteral("00008030X001A2B3C4D5E6F70")};
    for (const ProvisionedDevice &device : {legacy, noDash}) {
        EXPECT_FALSE(device.chipID().has_value());
        EXPECT_EQ(device.chipDescription(), "Legacy UDID");
        EXPECT_EQ(device.deviceClass(), ProvisionedDevice::DeviceClass::unknown);
    }
    // The suffix is put in capitals for display, and an identifier shorter than the wanted length
    // is returned whole.
    EXPECT_EQ(ProvisionedDevice{QStringLiteral("abcdef")}.udidSuffix(4), "CDEF");
    EXPECT_EQ(ProvisionedDevice{QStringLiteral("ab")}.udidSuffix(4), "AB");
    EXPECT_EQ(ProvisionedDevice::displayName(ProvisionedDevice::DeviceClass::either), "iPhone/iPad");
    // A row added to or taken from the chip table changes this count, so it has to be updated
    // together with the table.
    EXPECT_EQ(ProvisionedDevice::chipTable().size(), 14);
}

TEST(ProvisionedDevice, ProfileDeviceCounts) {
    // Only the device with 00008027 is certain to be an iPad. The two with 00008030 could be
    // either class and the last is unknown, so they go to the other group: 1 + 0 + 3 makes the 4
    // listed devices, with none counted twice.
    const ProvisioningProfile profile =
        profileWith({a13, QStringLiteral("00008030-00AAAAAAAAAAAAAA"),
                     QStringLiteral("00008027-00BBBBBBBBBBBBBB"), QStringLiteral("legacy-udid")});
    EXPECT_EQ(profile.iPadCount(), 1);
    EXPECT_EQ(profile.iPhoneCount(), 0);
    EXPECT_EQ(profile.otherDeviceCount(), 3);
}
