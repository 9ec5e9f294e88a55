#include "QuorLog/Log.h"

#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/PlistDefaultsStorage.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"

#include "LogCapture.h"
#include "OddFiles.h"
#include "PlistBytes.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSize>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

const QString kDomain = QStringLiteral("com.example.defaults-test");

using TestFiles::readFile;
using TestFiles::writeFile;

QVariantMap everyType() {
    QVariantMap nested;
    nested.insert(QStringLiteral("inner"),
                  QVariantMap{{QStringLiteral("deep"), QVariantList{qint64(1), true}}});
    nested.insert(QStringLiteral("name"), QStringLiteral("Grüße ✓ <&>"));
    QVariantMap values;
    values.insert(QStringLiteral("yes"), true);
    values.insert(QStringLiteral("no"), false);
    values.insert(QStringLiteral("negative"), qint64(-5));
    values.insert(QStringLiteral("int64min"), std::numeric_limits<qint64>::min());
    values.insert(QStringLiteral("int64max"), std::numeric_limits<qint64>::max());
    values.insert(QStringLiteral("uint64max"), std::numeric_limits<quint64>::max());
    values.insert(QStringLiteral("double"), 7.25);
    values.insert(QStringLiteral("text"), QStringLiteral("line one\nline two"));
    values.insert(QStringLiteral("empty"), QString(""));
    values.insert(QStringLiteral("data"), QByteArray("\x00\x01\xff"
                                                     "abc",
                                                     6));
    values.insert(QStringLiteral("date"), QDateTime(QDate(2024, 2, 29), QTime(23, 58, 7), QTimeZone::utc()));
    values.insert(QStringLiteral("before2001"),
                  QDateTime(QDate(1988, 4, 29), QTime(8, 53, 20), QTimeZone::utc()));
    values.insert(QStringLiteral("infinity"), std::numeric_limits<double>::infinity());
    values.insert(QStringLiteral("array"), QVariantList{QStringLiteral("a"), qint64(2), 3.5});
    values.insert(QStringLiteral("dictionary"), nested);
    return values;
}

} // namespace

class UserDefaultsFileTest : public TempHomeTest {
protected:
    QString path() const { return PlistDefaultsStorage::pathForDomain(kDomain); }
};

TEST_F(UserDefaultsFileTest, EveryTypeRoundTripsThroughThePlistFile) {
    const QVariantMap values = everyType();
    {
        auto defaults = UserDefaults::openStandard(kDomain);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            defaults->set(it.key(), it.value());
        EXPECT_EQ(defaults->storedValues(), values);
    }
    EXPECT_EQ(path(),
              home.filePath(QStringLiteral("Library/Preferences/") + kDomain + QStringLiteral(".plist")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, mode_t(0600));

    auto reopened = UserDefaults::openStandard(kDomain);
    const QVariantMap read = reopened->storedValues();
    EXPECT_EQ(read, values);
    EXPECT_EQ(read.value(QStringLiteral("uint64max")).typeId(), QMetaType::ULongLong);
    EXPECT_EQ(read.value(QStringLiteral("uint64max")).toULongLong(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(read.value(QStringLiteral("int64min")).toLongLong(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(reopened->dateForKey(QStringLiteral("date"))->offsetFromUtc(), 0);
    EXPECT_EQ(reopened->dictionaryForKey(QStringLiteral("dictionary")),
              values.value(QStringLiteral("dictionary")).toMap());
}

TEST_F(UserDefaultsFileTest, EveryChangeIsOnDiskAtOnceAndTheFileMatchesAFreshReopen) {
    auto defaults = UserDefaults::openStandard(kDomain);
    defaults->set(QStringLiteral("a"), qint64(1));
    defaults->set(QStringLiteral("b"), QStringLiteral("two"));
    defaults->set(QStringLiteral("a"), qint64(3));
    defaults->remove(QStringLiteral("b"));

    const auto onDisk = PropertyList::parse(readFile(path()));
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_EQ(*onDisk, defaults->storedValues());
    EXPECT_EQ(UserDefaults::openStandard(kDomain)->storedValues(),
              (QVariantMap{{QStringLiteral("a"), qint64(3)}}));
    // The atomic write leaves no temporary file behind.
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files), QStringList{kDomain + ".plist"});
}

TEST_F(UserDefaultsFileTest, AWriteKeepsWhatAnotherProgramStoredSinceTheDomainWasRead) {
    auto running = UserDefaults::openStandard(kDomain);
    running->set(QStringLiteral("stationRole"), QStringLiteral("backupStation"));
    running->set(QStringLiteral("mine"), qint64(1));
    running->set(QStringLiteral("gone"), qint64(2));

    // Another program changes the file behind the running copy's back.
    PlistDefaultsStorage other(kDomain);
    QVariantMap theirs = other.load().values;
    theirs.insert(QStringLiteral("stationRole"), QStringLiteral("remoteStation"));
    theirs.insert(QStringLiteral("theirs"), QStringLiteral("new"));
    ASSERT_TRUE(other.save(theirs).ok);

    running->set(QStringLiteral("mine"), qint64(3));
    running->remove(QStringLiteral("gone"));
    const QVariantMap onDisk = PlistDefaultsStorage(kDomain).load().values;
    EXPECT_EQ(onDisk, (QVariantMap{{QStringLiteral("stationRole"), QStringLiteral("remoteStation")},
                                   {QStringLiteral("theirs"), QStringLiteral("new")},
                                   {QStringLiteral("mine"), qint64(3)}}));
    // What this copy read at open is what it keeps reading.
    EXPECT_EQ(running->stringForKey(QStringLiteral("stationRole")), QStringLiteral("backupStation"));

    // A file that became unreadable is kept aside and this copy's own values are written.
    writeFile(path(), QByteArray("no property list"));
    LogCapture log;
    running->set(QStringLiteral("mine"), qint64(4));
    EXPECT_EQ(PlistDefaultsStorage(kDomain).load().values, running->storedValues());
    EXPECT_TRUE(log.contains(LogLevel::error, QStringLiteral("could not be read again before saving")));
}

TEST_F(UserDefaultsFileTest, DatesKeepWholeSecondsBeforeAndAfterARestart) {
    auto defaults = UserDefaults::openStandard(kDomain);
    const QDateTime withMillis = QDateTime(QDate(2025, 6, 1), QTime(10, 0, 5, 750), QTimeZone::utc());
    defaults->set(QStringLiteral("when"), withMillis);
    const QDateTime expected = QDateTime(QDate(2025, 6, 1), QTime(10, 0, 5), QTimeZone::utc());
    EXPECT_EQ(defaults->dateForKey(QStringLiteral("when")), expected);
    EXPECT_EQ(UserDefaults::openStandard(kDomain)->dateForKey(QStringLiteral("when")), expected);
}

TEST_F(UserDefaultsFileTest, AMissingFileIsAnEmptyDomainAndIsNotCreatedByReading) {
    auto defaults = UserDefaults::openStandard(kDomain);
    EXPECT_TRUE(defaults->storedValues().isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(UserDefaultsFileTest, AnUnreadableFileIsKeptAsideLoggedAndNeverOverwritten) {
    struct Case {
        const char *what;
        QByteArray contents;
    };
    const Case cases[] = {
        {"garbage", QByteArray("this is \x01 not a property list")},
        {"truncated xml", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>")},
        {"array at the top", PropertyList::toXml({}).replace("<dict/>", "<array/>")},
        {"empty file", QByteArray()},
        {"a NUL inside a text",
         QByteArray("<plist version=\"1.0\"><dict><key>a</key><string>x\0y</string></dict></plist>", 74)},
        {"a NUL inside a binary key",
         PlistBytes::binary(
             {char(0xD1) + PlistBytes::ref(1) + PlistBytes::ref(2), QByteArray("\x62\0a\0\0", 5), "\x09"})},
        {"30,000 nested arrays", PlistBytes::nestedArraysBinary(30000)},
        {"200,000 nested arrays as XML", PlistBytes::nestedArraysXml(200000)},
        // The reader nests a tag whose quoted attribute holds "<" like any other.
        {"200,000 nested arrays as XML with \"<\" in their tags",
         PlistBytes::nestedArraysXml(200000).replace("<array>", "<array a=\"<\">")},
        {"a few objects that unfold into 2^40", PlistBytes::nestedArraysBinary(40, true)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempHome caseHome;
        writeFile(path(), c.contents);
        auto log = std::make_unique<LogCapture>();
        auto defaults = UserDefaults::openStandard(kDomain);
        const QList<LogEntry> logged = log->entries();
        log.reset();

        EXPECT_TRUE(defaults->storedValues().isEmpty());
        EXPECT_FALSE(QFile::exists(path()));
        const QStringList aside =
            QDir(QFileInfo(path()).absolutePath())
                .entryList({kDomain + QStringLiteral(".plist.unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\.unreadable-\\d{8}-\\d{6}$"))
                        .match(aside.first())
                        .hasMatch());
        const QString asidePath = QFileInfo(path()).absolutePath() + QLatin1Char('/') + aside.first();
        EXPECT_EQ(readFile(asidePath), c.contents);
        ASSERT_EQ(logged.size(), 1);
        EXPECT_EQ(logged.first().category, QStringLiteral("settings"));
        EXPECT_EQ(logged.first().level, LogLevel::error);

        defaults->set(QStringLiteral("k"), true);
        EXPECT_EQ(readFile(asidePath), c.contents);
        EXPECT_EQ(UserDefaults::openStandard(kDomain)->storedValues(),
                  (QVariantMap{{QStringLiteral("k"), true}}));
    }
}

// What is no settings file at all under its name (a pipe, a link to one or to an endless device, a
// 4 GiB file that takes no room) is refused at once, without waiting or reading it, and kept aside as
// it is; the pipe a link led to stays a pipe, and the next change writes a settings file of its own.
TEST_F(UserDefaultsFileTest, WhatIsNoRegularFileIsRefusedAtOnceAndKeptAside) {
    for (const OddFiles::Kind kind : OddFiles::allKinds) {
        SCOPED_TRACE(OddFiles::name(kind));
        TempHome caseHome;
        OddFiles::make(kind, path());
        OddFiles::PipeWatchdog watchdog({path(), OddFiles::pipeBeside(path())});
        LogCapture log;
        auto defaults = UserDefaults::openStandard(kDomain);
        EXPECT_TRUE(defaults->storedValues().isEmpty());
        defaults->set(QStringLiteral("k"), true);
        watchdog.stop();
        EXPECT_FALSE(watchdog.fired()) << "the settings waited on the pipe";

        EXPECT_EQ(OddFiles::typeOf(path()), mode_t(S_IFREG));
        EXPECT_EQ(UserDefaults::openStandard(kDomain)->storedValues(),
                  (QVariantMap{{QStringLiteral("k"), true}}));
        const QString folder = QFileInfo(path()).absolutePath();
        const QStringList aside = QDir(folder).entryList({kDomain + QStringLiteral(".plist.unreadable-*")},
                                                         QDir::AllEntries | QDir::System);
        ASSERT_EQ(aside.size(), 1);
        const mode_t keptType = OddFiles::typeOf(folder + QLatin1Char('/') + aside.first());
        EXPECT_EQ(keptType, kind == OddFiles::Kind::pipe     ? mode_t(S_IFIFO)
                            : kind == OddFiles::Kind::sparse ? mode_t(S_IFREG)
                                                             : mode_t(S_IFLNK));
        if (kind == OddFiles::Kind::linkToPipe) {
            EXPECT_EQ(OddFiles::typeOf(OddFiles::pipeBeside(path())), mode_t(S_IFIFO));
        }
        ASSERT_FALSE(log.entries().isEmpty());
        EXPECT_EQ(log.entries().first().level, LogLevel::error);
    }
}

// Settings a person keeps in another folder, linked into place, are read from there and every change
// is saved there; the link stays.
TEST_F(UserDefaultsFileTest, ALinkToSettingsInAnotherFolderIsReadAndSavedThere) {
    const QString elsewhere = home.filePath(QStringLiteral("Dotfiles/settings.plist"));
    writeFile(elsewhere, PropertyList::toXml({{QStringLiteral("a"), qint64(1)}}));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    ASSERT_TRUE(QFile::link(elsewhere, path()));
    auto defaults = UserDefaults::openStandard(kDomain);
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("a")), 1);
    defaults->set(QStringLiteral("b"), qint64(2));
    EXPECT_EQ(OddFiles::typeOf(path()), mode_t(S_IFLNK));
    EXPECT_EQ(PropertyList::parse(readFile(elsewhere)),
              (QVariantMap{{QStringLiteral("a"), qint64(1)}, {QStringLiteral("b"), qint64(2)}}));
}

TEST_F(UserDefaultsFileTest, AnUnreadableFileThatCannotBeMovedAsideIsLeftAlone) {
    const QByteArray garbage("not a property list");
    writeFile(path(), garbage);
    // Occupy every name the file could be moved to in the next moments, so the move fails.
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = -2; s <= 30; ++s)
        writeFile(path() + QStringLiteral(".unreadable-") +
                      now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss")),
                  "occupied");
    auto defaults = UserDefaults::openStandard(kDomain);
    EXPECT_TRUE(defaults->storedValues().isEmpty());
    defaults->set(QStringLiteral("k"), true);
    defaults->removeDomain();
    EXPECT_EQ(readFile(path()), garbage);
}

TEST_F(UserDefaultsFileTest, RemoveDomainDeletesEveryKeyAndTheFileButKeepsRegisteredDefaults) {
    auto defaults = UserDefaults::openStandard(kDomain);
    defaults->registerDefaults({{QStringLiteral("a"), qint64(10)}});
    defaults->set(QStringLiteral("a"), qint64(1));
    defaults->set(QStringLiteral("b"), qint64(2));
    QSignalSpy spy(defaults.get(), &UserDefaults::changed);
    defaults->removeDomain();
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_TRUE(defaults->storedValues().isEmpty());
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("a")), 10);
    EXPECT_EQ(spy.count(), 2);
}

// One stored value read through every typed reader. A registered default of the key is present
// in every case to show that it never applies once something is stored.
struct ConversionCase {
    const char *name;
    QVariant stored;
    bool asBool;
    qint64 asInteger;
    double asDouble;
    std::optional<QString> asString;
};

void PrintTo(const ConversionCase &c, std::ostream *os) {
    *os << c.name;
}

class UserDefaultsConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(UserDefaultsConversionTest, TypedReadersConvertLikeThePlatform) {
    const ConversionCase &c = GetParam();
    UserDefaults defaults(kDomain, std::make_shared<MemoryDefaultsStorage>());
    defaults.registerDefaults({{QStringLiteral("key"), qint64(42)}});
    defaults.set(QStringLiteral("key"), c.stored);
    EXPECT_EQ(defaults.boolForKey(QStringLiteral("key")), c.asBool);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("key")), c.asInteger);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(QStringLiteral("key")), c.asDouble);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("key")), c.asString);
}

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

INSTANTIATE_TEST_SUITE_P(
    Table, UserDefaultsConversionTest,
    ::testing::Values(
        ConversionCase{"boolTrue", true, true, 1, 1.0, QStringLiteral("1")},
        ConversionCase{"boolFalse", false, false, 0, 0.0, QStringLiteral("0")},
        ConversionCase{"zero", qint64(0), false, 0, 0.0, QStringLiteral("0")},
        ConversionCase{"negative", qint64(-3), true, -3, -3.0, QStringLiteral("-3")},
        ConversionCase{"plainInt", int(9), true, 9, 9.0, QStringLiteral("9")},
        ConversionCase{"uint64Max", std::numeric_limits<quint64>::max(), true, kMax, 18446744073709551615.0,
                       QStringLiteral("18446744073709551615")},
        ConversionCase{"fraction", 7.9, true, 7, 7.9, QStringLiteral("7.9")},
        ConversionCase{"negativeFraction", -7.9, true, -7, -7.9, QStringLiteral("-7.9")},
        ConversionCase{"smallFraction", 0.25, true, 0, 0.25, QStringLiteral("0.25")},
        ConversionCase{"hugeDouble", 1e300, true, kMax, 1e300, QStringLiteral("1e+300")},
        ConversionCase{"hugeNegativeDouble", -1e300, true, kMin, -1e300, QStringLiteral("-1e+300")},
        ConversionCase{"wholeDouble", 60.0, true, 60, 60.0, QStringLiteral("60")},
        ConversionCase{"YES", QStringLiteral("YES"), true, 0, 0.0, QStringLiteral("YES")},
        ConversionCase{"true", QStringLiteral("true"), true, 0, 0.0, QStringLiteral("true")},
        ConversionCase{"spacedT", QStringLiteral("  \tT"), true, 0, 0.0, QStringLiteral("  \tT")},
        ConversionCase{"one", QStringLiteral("1"), true, 1, 1.0, QStringLiteral("1")},
        ConversionCase{"leadingInteger", QStringLiteral("12abc"), true, 12, 12.0, QStringLiteral("12abc")},
        ConversionCase{"letters", QStringLiteral("abc"), false, 0, 0.0, QStringLiteral("abc")},
        ConversionCase{"no", QStringLiteral("no"), false, 0, 0.0, QStringLiteral("no")},
        ConversionCase{"false", QStringLiteral("false"), false, 0, 0.0, QStringLiteral("false")},
        ConversionCase{"zeroText", QStringLiteral("0"), false, 0, 0.0, QStringLiteral("0")},
        ConversionCase{"leadingZeros", QStringLiteral("007"), true, 7, 7.0, QStringLiteral("007")},
        ConversionCase{"signedExponent", QStringLiteral(" -3.5e1x"), true, -3, -35.0,
                       QStringLiteral(" -3.5e1x")},
        ConversionCase{"decimalText", QStringLiteral("7.5"), true, 7, 7.5, QStringLiteral("7.5")},
        ConversionCase{"overflowingText", QStringLiteral("99999999999999999999"), true, kMax, 1e20,
                       QStringLiteral("99999999999999999999")},
        ConversionCase{"underflowingText", QStringLiteral("-99999999999999999999"), true, kMin, -1e20,
                       QStringLiteral("-99999999999999999999")},
        ConversionCase{"emptyText", QString(""), false, 0, 0.0, QString("")},
        ConversionCase{"data", QByteArray("1"), false, 0, 0.0, std::nullopt},
        ConversionCase{"date", QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()), false, 0, 0.0,
                       std::nullopt},
        ConversionCase{"array", QVariantList{qint64(1)}, false, 0, 0.0, std::nullopt},
        ConversionCase{"dictionary", QVariantMap{{QStringLiteral("a"), qint64(1)}}, false, 0, 0.0,
                       std::nullopt}),
    [](const ::testing::TestParamInfo<ConversionCase> &info) { return std::string(info.param.name); });

TEST(UserDefaultsTest, NotANumberReadsAsZeroInteger) {
    EXPECT_EQ(UserDefaults::integerValue(std::nan("")), 0);
}

TEST(UserDefaultsTest, RegisteredDefaultsApplyOnlyWhileNothingIsStoredAndAreNeverSaved) {
    auto storage = std::make_shared<MemoryDefaultsStorage>();
    UserDefaults defaults(kDomain, storage);
    const QByteArray blob("blob");
    defaults.registerDefaults(
        {{QStringLiteral("n"), qint64(14)}, {QStringLiteral("flag"), true}, {QStringLiteral("blob"), blob}});
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("n")), 14);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("flag")));
    EXPECT_EQ(defaults.dataForKey(QStringLiteral("blob")), blob);
    EXPECT_EQ(defaults.object(QStringLiteral("n")), QVariant(qint64(14)));
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("n")));
    EXPECT_FALSE(defaults.object(QStringLiteral("unknown")).isValid());
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("unknown")), std::nullopt);

    defaults.set(QStringLiteral("blob"), QStringLiteral("text"));
    defaults.set(QStringLiteral("flag"), QVariantList{});
    EXPECT_EQ(defaults.dataForKey(QStringLiteral("blob")), std::nullopt);
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("flag")));
    EXPECT_EQ(storage->contents(), (QVariantMap{{QStringLiteral("blob"), QStringLiteral("text")},
                                                {QStringLiteral("flag"), QVariantList{}}}));

    defaults.set(QStringLiteral("flag"), QVariant());
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("flag")));
    EXPECT_FALSE(storage->contents().contains(QStringLiteral("flag")));
}

TEST(UserDefaultsTest, ChangedIsEmittedForSetAndRemoveAndUnstorableValuesAreRefused) {
    auto storage = std::make_shared<MemoryDefaultsStorage>();
    UserDefaults defaults(kDomain, storage);
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    defaults.set(QStringLiteral("a"), qint64(1));
    defaults.set(QStringLiteral("a"), QVariant());
    defaults.remove(QStringLiteral("b"));
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("a"));
    EXPECT_EQ(spy.at(2).at(0).toString(), QStringLiteral("b"));

    defaults.set(QStringLiteral("size"), QVariant::fromValue(QSize(1, 2)));
    defaults.set(QStringLiteral("list"), QVariantList{qint64(1), QVariant::fromValue(QSize(1, 2))});
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("size")));
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("list")));
    EXPECT_EQ(spy.count(), 3);
}

TEST(UserDefaultsTest, AFailedSaveKeepsTheValueInMemory) {
    auto storage = std::make_shared<MemoryDefaultsStorage>();
    storage->setSaveError(QStringLiteral("disk full"));
    UserDefaults defaults(kDomain, storage);
    defaults.set(QStringLiteral("a"), qint64(5));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("a")), 5);
    EXPECT_TRUE(storage->contents().isEmpty());
}

TEST(UserDefaultsTest, ConcurrentWritersLoseNoKey) {
    auto storage = std::make_shared<MemoryDefaultsStorage>();
    UserDefaults defaults(kDomain, storage);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 50; ++i)
                defaults.set(QStringLiteral("k%1-%2").arg(t).arg(i), qint64(i));
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(defaults.storedValues().size(), 200);
    EXPECT_EQ(storage->contents().size(), 200);
}
