// The nodes a Backup Station's map is built from: which slots get a node, what each node says, the
// placeholder, the sending stations and the Backup Station's own node with its disk thresholds.
#include "App/AppModel.h"
#include "App/FlowMap/SendingStationList.h"
#include "App/FlowMap/StationMapState.h"
#include "App/FlowMap/TransferFlowStations.h"
#include "Platform/FakeHostNames.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "Records/ByteCountText.h"

#include "FlowMapFixture.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

using Status = FlowStation::Status;
using MonitorStatus = FolderMonitor::Status;

// An empty path is allowed and yields an enabled slot with nothing chosen, which one of the tests
// below needs.
FolderSlot localSlot(const SlotID &id, const QString &path, bool enabled = true) {
    FolderSlot slot = FolderSlot::fresh(id, enabled);
    slot.path = path;
    return slot;
}

// The path is where the share is mounted; the URL is what tells the node which computer it is on.
FolderSlot shareSlot(const SlotID &id, const QString &path, const QString &share) {
    FolderSlot slot = localSlot(id, path);
    slot.shareURL = share;
    return slot;
}

// Leaves the plain path unset. Host and display name are separate arguments so that a test can
// tell which of the two a node shows.
FolderSlot sshSlot(const SlotID &id, const QString &host, const QString &display, const QString &remote) {
    FolderSlot slot = FolderSlot::fresh(id, true);
    slot.kind = FolderSlot::Kind::ssh;
    slot.ssh = SSHTarget{QStringLiteral("anna"), host, std::nullopt, display, remote};
    return slot;
}

// A state with the given sources (in order) and a destination.
StationMapState stateWith(const QList<FolderSlot> &sources, const FolderSlot &destination = {}) {
    StationMapState state;
    // The first name is the one expected at the head of the Backup Station's detail text.
    state.hostNames =
        std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac"), QStringLiteral("studio-mac"));
    // The id list carries the order and the folder table the contents, so both must be filled. The
    // id is dereferenced unchecked: a slot passed in here must have one.
    for (const FolderSlot &slot : sources) {
        state.sourceIDs.append(*slot.id);
        state.folders.insert(*slot.id, slot);
    }
    // The default argument has no id, so it is stamped here. An omitted destination therefore
    // still has an entry, just one without a path, and that is what leads to the server
    // placeholder.
    FolderSlot dest = destination;
    dest.id = SlotID::destination();
    state.folders.insert(SlotID::destination(), dest);
    return state;
}

// Stale, ok and failures keep their defaults; tests that depend on them set them afterwards.
SendingStationInfo sender(const QString &key, const QString &name = QStringLiteral("Front Desk")) {
    SendingStationInfo info;
    info.key = key;
    info.folderName = QStringLiteral("Front Desk Images");
    info.station = name;
    info.stationHost = QStringLiteral("front-desk");
    info.helpText = QStringLiteral("Front Desk — sends here\nLast check-in: today");
    return info;
}

// Keeps the order, so comparing the result checks the sequence of nodes as well as which ones
// exist.
QStringList ids(const QList<FlowStation> &stations) {
    QStringList out;
    for (const FlowStation &s : stations)
        out << s.id;
    return out;
}

} // namespace

// A caption wins over any folders. Without one, a single folder is named for the mac icon but not
// for the folder icon, and several folders become a count, so A, B and C give "3 folders".
TEST(FlowStationValues, SubtitleFollowsCaptionThenFolders) {
    struct Case {
        std::optional<QString> caption;
        QStringList folders;
        FlowStation::Icon icon;
        std::optional<QString> expected;
    };
    const QList<Case> cases{
        {QStringLiteral("This computer"),
         {QStringLiteral("A"), QStringLiteral("B")},
         FlowStation::Icon::folder,
         QStringLiteral("This computer")},
        {std::nullopt, {QStringLiteral("Pictures")}, FlowStation::Icon::mac, QStringLiteral("Pictures")},
        {std::nullopt, {QStringLiteral("Pictures")}, FlowStation::Icon::folder, std::nullopt},
        {std::nullopt,
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
         FlowStation::Icon::mac,
         QStringLiteral("3 folders")},
        {std::nullopt, {}, FlowStation::Icon::mac, std::nullopt},
    };
    // The fields are set on a bare station, since the subtitle is worked out from caption, folders
    // and icon when asked for.
    for (const Case &c : cases) {
        FlowStation s;
        s.caption = c.caption;
        s.folders = c.folders;
        s.icon = c.icon;
        EXPECT_EQ(s.subtitle(), c.expected) << c.folders.join(QLatin1Char(',')).toStdString();
    }
}

// An unknown status adds nothing to the spoken label, while off is appended after a comma.
TEST(FlowStationValues, WordsLabelsAndEquality) {
    EXPECT_EQ(FlowStation::accessibilityLabel(QStringLiteral("Choose…"), Status::unknown),
              QStringLiteral("Choose…"));
    EXPECT_EQ(FlowStation::accessibilityLabel(QStringLiteral("Choose…"), Status::off),
              QStringLiteral("Choose…, off"));
    EXPECT_EQ(FlowStation::word(Status::warning), QStringLiteral("needs attention"));
    EXPECT_EQ(FlowStation::word(Status::problem), QStringLiteral("not available"));

    // A new check token alone must make two nodes unequal, or a change that shows in no text would
    // go unnoticed by a comparison.
    FlowStation a = station(QStringLiteral("source:source1"));
    FlowStation b = a;
    b.checkedRun = QUuid::createUuid();
    EXPECT_NE(a, b);
    FlowStation c = a;
    c.activityPercent = 40;
    // The lists differ in one percentage of their second element, so list equality has to compare
    // whole nodes and not just ids.
    EXPECT_NE(QList<FlowStation>({a, a}), QList<FlowStation>({a, c}));
}

// Of four slots one gets a node. Being switched off or having nothing chosen rules a slot out; an
// SSH slot without a target still counts when it has a path.
TEST(FlowNodes, WhichSlotsGetANode) {
    // Starts as a local slot so that the path is set, then changes kind while the SSH target stays
    // empty.
    FolderSlot sshWithoutTarget = localSlot(SlotID::source3(), QStringLiteral("/srv/composed"));
    sshWithoutTarget.kind = FolderSlot::Kind::ssh;
    // Uses an id outside the built-in source ids, as a further source would have.
    FolderSlot sshNoTargetNoPath =
        FolderSlot::fresh(SlotID{QStringLiteral("8C1D0E8A-0000-4000-8000-000000000001")});
    sshNoTargetNoPath.kind = FolderSlot::Kind::ssh;
    const StationMapState state = stateWith({
        localSlot(SlotID::source1(), QStringLiteral("/srv/main"), false), // switched off
        localSlot(SlotID::source2(), QString()),                          // no path
        sshWithoutTarget,                                                 // ssh kind, path only
        sshNoTargetNoPath,                                                // nothing at all
    });
    const QList<FlowStation> stations = TransferFlowStations::flowStations(state);
    // Fatal, because the checks below index the first element.
    ASSERT_EQ(ids(stations), QStringList{QStringLiteral("source:source3")});
    // Built from its path like a folder on this computer.
    EXPECT_EQ(stations[0].folders, QStringList{QStringLiteral("composed")});
    EXPECT_EQ(stations[0].icon, FlowStation::Icon::folder);
    EXPECT_EQ(stations[0].caption, QStringLiteral("This computer"));
}

// The placeholder stands in when neither a usable source nor a sending station exists; either one
// alone is enough to remove it.
TEST(FlowNodes, PlaceholderOnlyWithoutSourcesAndSenders) {
    // The slot has a path but is switched off, so it counts as no source.
    StationMapState empty = stateWith({localSlot(SlotID::source1(), QStringLiteral("/a"), false)});
    QList<FlowStation> stations = TransferFlowStations::flowStations(empty);
    ASSERT_EQ(stations.size(), 1);
    // Refers into the list, which is assigned anew further down. All checks on the placeholder
    // have to come before that.
    const FlowStation &placeholder = stations[0];
    EXPECT_EQ(placeholder.id, QStringLiteral("source:placeholder"));
    EXPECT_EQ(placeholder.name, QStringLiteral("Choose…"));
    EXPECT_EQ(placeholder.status, Status::off);
    EXPECT_TRUE(placeholder.placeholder);
    EXPECT_EQ(placeholder.role, QStringLiteral("SOURCE"));
    EXPECT_EQ(placeholder.detail,
              QStringLiteral(
                  "No folder to collect yet.\nChoose a source folder — on this computer or on a station."));
    EXPECT_FALSE(placeholder.caption);

    // The source stays switched off, so the sender by itself is what replaces the placeholder.
    empty.senders = {sender(QStringLiteral("k1"))};
    stations = TransferFlowStations::flowStations(empty);
    EXPECT_EQ(ids(stations), QStringList{QStringLiteral("sends:k1")});

    // Sources come first and senders follow in their own order.
    StationMapState both = stateWith({localSlot(SlotID::source1(), QStringLiteral("/a"))});
    both.senders = {sender(QStringLiteral("k1")), sender(QStringLiteral("k2"), QString())};
    stations = TransferFlowStations::flowStations(both);
    EXPECT_EQ(ids(stations), (QStringList{QStringLiteral("source:source1"), QStringLiteral("sends:k1"),
                                          QStringLiteral("sends:k2")}));
    // A check-in without a station name is named by its key.
    EXPECT_EQ(stations[2].name, QStringLiteral("k2"));
}

// The detail has three lines: the slot's title with where it lives, the location, and the
// monitor's status line. The folder entry is the last component of the path, remote or local.
TEST(FlowNodes, SourceNodeTexts) {
    struct Case {
        const char *what;
        FolderSlot slot;
        FlowStation::Icon icon;
        QString caption;
        QString detail;
        QStringList folders;
    };
    const SlotID s1 = SlotID::source1();
    // The share's host loses its service suffix and its capitals, so "Capture-1._smb._tcp.local"
    // reads "capture-1". An SSH node shows the display name rather than the host, but the host
    // decides whether it is this computer: localhost gives the folder icon and caption even though
    // the location line still says "anna@Me".
    const QList<Case> cases{
        {"local folder",
         localSlot(s1, QStringLiteral("/Users/Shared/Pictures")),
         FlowStation::Icon::folder,
         QStringLiteral("This computer"),
         QStringLiteral("Main Images — a folder on this computer\n/Users/Shared/Pictures\nreachable"),
         {QStringLiteral("Pictures")}},
        {"share",
         shareSlot(s1, QStringLiteral("/Volumes/Photos/2024"),
                   QStringLiteral("smb://Capture-1._smb._tcp.local/Photos")),
         FlowStation::Icon::mac,
         QStringLiteral("capture-1"),
         QStringLiteral(
             "Main Images — on capture-1, collected from a shared folder\n/Volumes/Photos/2024\nreachable"),
         {QStringLiteral("2024")}},
        {"ssh elsewhere",
         sshSlot(s1, QStringLiteral("capture.example"), QStringLiteral("Capture Mac"),
                 QStringLiteral("/Users/cap/Shots")),
         FlowStation::Icon::mac,
         QStringLiteral("Capture Mac"),
         QStringLiteral("Main Images — on Capture Mac, collected over SSH\nanna@Capture "
                        "Mac:/Users/cap/Shots\nreachable"),
         {QStringLiteral("Shots")}},
        {"ssh to this machine",
         sshSlot(s1, QStringLiteral("localhost"), QStringLiteral("Me"), QStringLiteral("/srv/shots")),
         FlowStation::Icon::folder,
         QStringLiteral("This computer"),
         QStringLiteral(
             "Main Images — a folder on this computer, collected over SSH\nanna@Me:/srv/shots\nreachable"),
         {QStringLiteral("shots")}},
    };
    for (const Case &c : cases) {
        StationMapState state = stateWith({c.slot});
        // Without this entry the third line would read "checking…" instead of "reachable".
        state.status.insert(s1, MonitorStatus::ok());
        const FlowStation node = TransferFlowStations::flowStation(s1, state);
        EXPECT_EQ(node.id, QStringLiteral("source:source1")) << c.what;
        EXPECT_EQ(node.name, QStringLiteral("Main Images")) << c.what;
        EXPECT_EQ(node.icon, c.icon) << c.what;
        EXPECT_EQ(node.way, FlowStation::Way::collected) << c.what;
        EXPECT_EQ(node.caption, c.caption) << c.what;
        EXPECT_EQ(node.detail, c.detail) << c.what;
        EXPECT_EQ(node.folders, c.folders) << c.what;
        EXPECT_EQ(node.role, QStringLiteral("SOURCE")) << c.what;
        EXPECT_EQ(node.status, Status::ok) << c.what;
    }
}

// The monitor decides the status unless the source failed in the current run. That override needs
// all three flags: running, done and failed. It changes the status alone, so the last line still
// says "reachable".
TEST(FlowNodes, SourceStatusFromMonitorAndRun) {
    struct Case {
        const char *what;
        std::optional<MonitorStatus> monitor;
        bool running;
        bool done;
        bool failed;
        Status status;
        QString line3;
    };
    // The last three rows have the same healthy monitor and the same failure, and differ in the
    // running and done flags. Dropping either flag brings the status back to ok.
    const QList<Case> cases{
        {"not checked yet", std::nullopt, false, false, false, Status::checking, QStringLiteral("checking…")},
        {"checking", MonitorStatus::checking(), false, false, false, Status::checking,
         QStringLiteral("checking…")},
        {"not set", MonitorStatus::notSet(), false, false, false, Status::off, QStringLiteral("off")},
        {"unavailable", MonitorStatus::unavailable(QStringLiteral("share not found")), false, false, false,
         Status::problem, QStringLiteral("share not found")},
        {"failed in this run", MonitorStatus::ok(), true, true, true, Status::problem,
         QStringLiteral("reachable")},
        {"failed, run over", MonitorStatus::ok(), false, true, true, Status::ok, QStringLiteral("reachable")},
        {"failed, not done yet", MonitorStatus::ok(), true, false, true, Status::ok,
         QStringLiteral("reachable")},
    };
    const SlotID s1 = SlotID::source1();
    for (const Case &c : cases) {
        StationMapState state = stateWith({localSlot(s1, QStringLiteral("/a"))});
        // An absent entry is a case of its own and must read the same as an explicit checking
        // status.
        if (c.monitor)
            state.status.insert(s1, *c.monitor);
        state.isRunning = c.running;
        if (c.done)
            state.doneSources.insert(s1);
        // Created for every case but stored only for failed ones, so the comparison below has a
        // definite token to expect.
        const QUuid failure = QUuid::createUuid();
        if (c.failed)
            state.sourceFailures.insert(s1, failure);
        const FlowStation node = TransferFlowStations::flowStation(s1, state);
        EXPECT_EQ(node.status, c.status) << c.what;
        // Relies on the status being the last line of the detail.
        EXPECT_EQ(node.detail.split(QLatin1Char('\n')).last(), c.line3) << c.what;
        // The failure token is copied whether or not a run is in progress.
        EXPECT_EQ(node.failedRun, c.failed ? std::optional<QUuid>(failure) : std::nullopt) << c.what;
    }
}

// The same state is taken through idle, running and done, so each step changes just the flags
// named before it. Progress data on its own does not make a node busy.
TEST(FlowNodes, RunningSourceShowsBusyActivityAndTokens) {
    const SlotID s1 = SlotID::source1();
    StationMapState state = stateWith({localSlot(s1, QStringLiteral("/a"))});
    const QUuid check = QUuid::createUuid();
    state.sourceChecks.insert(s1, check);
    TransferProgress progress;
    progress.phase = TransferProgress::Phase::copying;
    // Has folders in front so that the activity text must cut it down to the file name.
    progress.currentFile = QStringLiteral("2024/Session 4/IMG_0001.CR3");
    progress.currentFileSize = TransferProgress::largeFileBytes;
    // A quarter of the file is done, hence the 25 expected below.
    progress.currentFileDone = TransferProgress::largeFileBytes / 4;
    state.progress.insert(s1, progress);

    // Progress is already present, yet nothing has started, so no activity shows. The check token
    // is carried over even without a run.
    FlowStation idle = TransferFlowStations::flowStation(s1, state);
    EXPECT_FALSE(idle.busy);
    EXPECT_FALSE(idle.activity);
    EXPECT_FALSE(idle.activityPercent);
    EXPECT_EQ(idle.checkedRun, check);

    // A running state is not tied to one source, so the source must also be listed as started
    // before its node is asked for.
    state.isRunning = true;
    state.startedSources.insert(s1);
    FlowStation busy = TransferFlowStations::flowStation(s1, state);
    EXPECT_TRUE(busy.busy);
    EXPECT_EQ(busy.activity, QStringLiteral("IMG_0001.CR3"));
    EXPECT_EQ(busy.activityPercent, 25);

    // Just below the large-file size there is no percentage.
    state.progress[s1].currentFileSize = TransferProgress::largeFileBytes - 1;
    // The large-file size itself still gets a percentage, as the check before showed; one byte
    // less does not.
    EXPECT_FALSE(TransferFlowStations::flowStation(s1, state).activityPercent);

    // Done ends the busy state although the run goes on and the source is still listed as started.
    state.doneSources.insert(s1);
    EXPECT_FALSE(TransferFlowStations::flowStation(s1, state).busy);
}

TEST(FlowNodes, SendingStationStatuses) {
    struct Case {
        bool stale;
        bool ok;
        int failures;
        Status status;
    };
    // A single failure or a check-in that is not ok gives a warning. A stale check-in is late even
    // when its last report was good.
    const QList<Case> cases{{false, true, 0, Status::ok},
                            {false, true, 1, Status::warning},
                            {false, false, 0, Status::warning},
                            {true, true, 0, Status::late}};
    for (const Case &c : cases) {
        SendingStationInfo info = sender(QStringLiteral("key-1"));
        info.stale = c.stale;
        info.ok = c.ok;
        info.failures = c.failures;
        // Set in all rows, so busy must follow it whatever the status is, including late.
        info.sendingNow = true;
        const FlowStation node = TransferFlowStations::sendingStation(info);
        EXPECT_EQ(node.status, c.status);
        EXPECT_EQ(node.id, QStringLiteral("sends:key-1"));
        EXPECT_EQ(node.name, QStringLiteral("Front Desk"));
        EXPECT_EQ(node.icon, FlowStation::Icon::mac);
        EXPECT_EQ(node.way, FlowStation::Way::sends);
        EXPECT_EQ(node.folders, QStringList{QStringLiteral("Front Desk Images")});
        // The help text is passed through whole, unlike a source's detail, which is put together
        // from the slot.
        EXPECT_EQ(node.detail, info.helpText);
        EXPECT_TRUE(node.busy);
        EXPECT_EQ(node.caption, QStringLiteral("sends"));
        EXPECT_EQ(node.role, QStringLiteral("STATION"));
    }
}

// The destination entry exists but has no path. Its status is unknown, where the placeholder for a
// missing source is off, so its spoken label gets no status word.
TEST(FlowNodes, ServerPlaceholderWithoutDestination) {
    const FlowServer server = TransferFlowStations::flowServer(stateWith({}));
    EXPECT_TRUE(server.placeholder);
    EXPECT_EQ(server.name, QStringLiteral("Choose…"));
    EXPECT_EQ(server.status, Status::unknown);
    EXPECT_EQ(
        server.detail,
        QStringLiteral("Where backups go — not chosen yet.\nChoose a folder on this computer's own disk."));
    EXPECT_EQ(server.role, QStringLiteral("DESTINATION"));
    EXPECT_FALSE(server.caption);
    EXPECT_FALSE(server.place);
}

// Both limits are exclusive: below 5 % free is a problem, below 15 % a warning. So 5,000 of
// 100,000 is still a warning and 4,999 a problem, while 15,000 is ok and 14,999 a warning.
TEST(FlowNodes, DiskThresholdsOnTheirBoundaries) {
    struct Case {
        const char *what;
        std::optional<MonitorStatus> monitor;
        std::optional<DiskSpace> space;
        QString line;
        Status status;
    };
    // The disk limits apply once the monitor reports ok. Unavailable and checking keep their own
    // line and status though 1 of 100,000 bytes is free. A total of 0 counts as almost full, and
    // unknown space raises no warning.
    const QList<Case> cases{
        {"5 % exactly", MonitorStatus::ok(), DiskSpace{5'000, 100'000},
         QStringLiteral("backup disk getting full"), Status::warning},
        {"just below 5 %", MonitorStatus::ok(), DiskSpace{4'999, 100'000},
         QStringLiteral("backup disk almost full"), Status::problem},
        {"15 % exactly", MonitorStatus::ok(), DiskSpace{15'000, 100'000}, QStringLiteral("reachable"),
         Status::ok},
        {"just below 15 %", MonitorStatus::ok(), DiskSpace{14'999, 100'000},
         QStringLiteral("backup disk getting full"), Status::warning},
        {"total 0", MonitorStatus::ok(), DiskSpace{0, 0}, QStringLiteral("backup disk almost full"),
         Status::problem},
        {"space unknown", MonitorStatus::ok(), std::nullopt, QStringLiteral("reachable"), Status::ok},
        {"unavailable, nearly full", MonitorStatus::unavailable(QStringLiteral("disk not mounted")),
         DiskSpace{1, 100'000}, QStringLiteral("disk not mounted"), Status::problem},
        {"checking", std::nullopt, DiskSpace{1, 100'000}, QStringLiteral("checking…"), Status::checking},
        {"not set", MonitorStatus::notSet(), std::nullopt, QStringLiteral("off"), Status::off},
    };
    for (const Case &c : cases) {
        StationMapState state =
            stateWith({}, localSlot(SlotID::destination(), QStringLiteral("/srv/Archive")));
        if (c.monitor)
            state.status.insert(SlotID::destination(), *c.monitor);
        state.space = c.space;
        const FlowServer server = TransferFlowStations::flowServer(state);
        // The detail has four lines when the space is known and three when it is not; the
        // free-space line goes between path and status.
        QStringList expected{QStringLiteral("Studio Mac — the Backup Station"),
                             QStringLiteral("/srv/Archive")};
        // Formatted with the same helper the application offers, so this checks how the line is
        // composed and not how sizes are rounded.
        if (c.space)
            expected << ByteCountText::fileSize(c.space->free) + QStringLiteral(" free of ") +
                            ByteCountText::fileSize(c.space->total);
        expected << c.line;
        EXPECT_EQ(server.detail, expected.join(QLatin1Char('\n'))) << c.what;
        EXPECT_EQ(server.status, c.status) << c.what;
        EXPECT_EQ(server.name, QStringLiteral("Archive")) << c.what;
        EXPECT_EQ(server.place, QStringLiteral("This computer")) << c.what;
        // Depends on the space alone: the free amount stays in the caption even when the disk is
        // unavailable or still being checked.
        EXPECT_EQ(server.caption, c.space ? std::optional<QString>(ByteCountText::fileSize(c.space->free) +
                                                                   QStringLiteral(" free"))
                                          : std::nullopt)
            << c.what;
        EXPECT_FALSE(server.placeholder) << c.what;
    }
}

// The name is the last component of the remote path despite the trailing slash, which the location
// line keeps. With no host name at all, the title falls back to "This computer".
TEST(FlowNodes, ServerNamedByRemotePathForSSHDestinationAndHostFallback) {
    StationMapState state =
        stateWith({}, sshSlot(SlotID::destination(), QStringLiteral("nas.example"), QStringLiteral("NAS"),
                              QStringLiteral("/volume1/Archive/")));
    // Replaces the names set by the helper before the server node is built.
    state.hostNames = std::make_shared<FakeHostNames>(std::nullopt, std::nullopt);
    const FlowServer server = TransferFlowStations::flowServer(state);
    EXPECT_EQ(server.name, QStringLiteral("Archive"));
    // Compares the start only, up to the line break after the location, so the status line is left
    // open here.
    EXPECT_TRUE(server.detail.startsWith(
        QStringLiteral("This computer — the Backup Station\nanna@NAS:/volume1/Archive/\n")));
}

TEST(FlowNodes, ServerActivityDuringARun) {
    // The expected counts have thousands separators, which depend on the default locale. That
    // setting is shared by the whole process, so the test sets it explicitly.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    StationMapState state = stateWith({}, localSlot(SlotID::destination(), QStringLiteral("/srv/Archive")));
    EXPECT_FALSE(TransferFlowStations::serverActivity(state));
    state.isRunning = true;
    // Running is not enough: with no progress recorded yet there is still no activity text.
    EXPECT_FALSE(TransferFlowStations::serverActivity(state));

    TransferProgress listing;
    listing.phase = TransferProgress::Phase::listing;
    // A total that must not leak into the sum below; counting it would turn 3,310 into 3,360.
    listing.filesTotal = 50;
    state.progress.insert(SlotID::source1(), listing);
    EXPECT_EQ(TransferFlowStations::serverActivity(state), QStringLiteral("listing…"));

    // Copying and finishing sources are added together: 1,200 + 4 files done and 3,000 + 310 in
    // total.
    TransferProgress copying;
    copying.phase = TransferProgress::Phase::copying;
    copying.filesDone = 1'200;
    copying.filesTotal = 3'000;
    TransferProgress finishing;
    finishing.phase = TransferProgress::Phase::finishing;
    finishing.filesDone = 4;
    finishing.filesTotal = 310;
    state.progress.insert(SlotID::source2(), copying);
    state.progress.insert(SlotID::source3(), finishing);
    // The listing source counts for neither number.
    EXPECT_EQ(TransferFlowStations::serverActivity(state), QStringLiteral("1,204 / 3,310 files"));
    // The server node must carry the same text as the direct call.
    EXPECT_EQ(TransferFlowStations::flowServer(state).activity, QStringLiteral("1,204 / 3,310 files"));
    // The progress entries stay in place, so the activity disappears because of this flag alone.
    state.isRunning = false;
    EXPECT_FALSE(TransferFlowStations::flowServer(state).activity);
    // The checks above do not abort the test, so this line is reached even when one fails. A fatal
    // check would return early and leave the US format on for later tests.
    QLocale::setDefault(QLocale::c());
}

namespace {
// A station watch that lists stations the way the station network's watch does.
class ListedStations : public NoSendingStations, public SendingStationList {
public:
    // Public so that the factory below can fill it before it hands the watch over.
    QList<SendingStationInfo> stations;
    QList<SendingStationInfo> sendingStations() const override { return stations; }
};
} // namespace

// Runs the model overloads end to end: slots from the settings, a status from the monitor and
// senders from the watch must all arrive in the nodes.
TEST(FlowNodes, ReadsTheApplicationModel) {
    AppModel::Services services;
    // Keeps the settings in memory, so slots set here do not reach the user's stored defaults.
    services.defaults = std::make_shared<UserDefaults>(QStringLiteral("test.model"),
                                                       std::make_shared<MemoryDefaultsStorage>());
    // A fresh identifier in the name keeps parallel or repeated runs from sharing a history file.
    services.historyPath = QDir::temp().filePath(
        QStringLiteral("flowmap-history-%1.json").arg(QUuid::createUuid().toString(QUuid::Id128)));
    // The model gets its watch through this factory and receives ownership of it, so the sender
    // list is filled before returning.
    services.makeSending = [](const SendingWatch::Config &) -> std::unique_ptr<SendingWatch> {
        auto watch = std::make_unique<ListedStations>();
        watch->stations = {sender(QStringLiteral("k9"))};
        return watch;
    };
    AppModel model(false, services);
    model.settings().setSlot(localSlot(SlotID::source1(), QStringLiteral("/srv/main")), SlotID::source1());
    model.settings().setSlot(localSlot(SlotID::destination(), QStringLiteral("/srv/Archive")),
                             SlotID::destination());
    // A problem status differs from the checking state an unset entry would give, so the check
    // below proves that the monitor is read.
    model.monitor().setStatus(SlotID::source1(),
                              MonitorStatus::unavailable(QStringLiteral("folder missing")));

    const QList<FlowStation> stations = TransferFlowStations::flowStations(model);
    // Asks for at least two and then looks at both ends, so the test rests on sources coming
    // before senders and not on an exact count.
    ASSERT_GE(stations.size(), 2);
    EXPECT_EQ(stations.first().id, QStringLiteral("source:source1"));
    EXPECT_EQ(stations.first().status, Status::problem);
    EXPECT_EQ(stations.last().id, QStringLiteral("sends:k9"));
    EXPECT_EQ(TransferFlowStations::flowServer(model).name, QStringLiteral("Archive"));
    // Removing a file that was not written just returns false, which does not matter here.
    QFile::remove(services.historyPath);
}
