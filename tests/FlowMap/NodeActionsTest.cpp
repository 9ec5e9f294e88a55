// What a node's bubble can do, run against fake platform services and real folders: choosing,
// revealing, connecting a share first, opening a station's shares, and looking for an SSH source's
// folder among its Mac's shares.
#include "App/FlowMap/FlowActions.h"
#include "App/FlowMap/FlowOutcome.h"
#include "App/FlowMap/StationMapState.h"
#include "Platform/FakeFileRevealer.h"
#include "Platform/FakeHostNames.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/FakeShareMountService.h"
#include "Platform/GvfsShareFolder.h"
#include "QuorLog/LogEscape.h"

#include "FlowMapFixture.h"
#include "LogCapture.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Opened {
    SSHTarget target;
    // The text given along with the target. For Browse over SSH it is the source's short label,
    // such as Main Images, not a folder path.
    QString path;
};

// A test fills in the state, asks for a node's action, runs it and then looks at the outcome, the
// fakes and the log. The folders are real ones in a temporary directory, so whether a folder
// exists is truly checked on disk.
class NodeActions : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<FakeFileRevealer> revealer = std::make_shared<FakeFileRevealer>();
    std::shared_ptr<FakeShareMountService> mounts = std::make_shared<FakeShareMountService>();
    // Null unless a test makes one; station names are then used as they stand, without a lookup.
    // services() copies the pointer, so a change here reaches only actions that are made
    // afterwards.
    std::shared_ptr<FakeServiceResolver> resolver;
    // The names of this computer. A sending station with one of them must not be offered as
    // something to open.
    std::shared_ptr<FakeHostNames> hostNames =
        std::make_shared<FakeHostNames>(QStringLiteral("Studio Mac"), QStringLiteral("studio-mac"));
    // Read anew at each run through a callback, so a test may change it after the action has been
    // made.
    QStringList mountPoints;
    QStringList openedAddresses;
    bool openSucceeds = true;
    QStringList setUps;
    QList<Opened> browseWindows;
    // The stations seen to offer file sharing. What it means that a station is missing here
    // depends on the flag below.
    QSet<QString> listed;
    // When true, a station that isn't listed counts as having file sharing off. When false, its
    // absence proves nothing and the search goes ahead.
    bool ready = true;
    int jobs = 0;
    StationMapState state;
    LogCapture log;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        state.hostNames = hostNames;
        FolderSlot dest = FolderSlot::fresh(SlotID::destination());
        // Fresh, with no folder set, so the server node starts as a placeholder that offers
        // Choose….
        state.folders.insert(SlotID::destination(), dest);
        state.shortLabels.insert(SlotID::source1(), QStringLiteral("Main Images"));
    }

    // Pointers such as the resolver are fixed when this is called, while the callbacks read the
    // fixture's fields at the moment the action runs.
    FlowActions::Services services() {
        FlowActions::Services s;
        s.revealer = revealer;
        s.mounts = mounts;
        s.resolver = resolver;
        s.hostNames = hostNames;
        s.mountPoints = [this] { return mountPoints; };
        // The test's folder stands for GVfs's folder, its share folders for shares GVfs serves.
        s.remountURL = [this](const QString &point) -> std::optional<QString> {
            const auto share = GvfsShareFolder::onPath(point, dir.path());
            return share ? std::optional(GvfsShareFolder::url(*share)) : std::nullopt;
        };
        s.openAddress = [this](const QString &address) {
            openedAddresses << address;
            return openSucceeds;
        };
        s.openSetUp = [this](const QString &from) { setUps << from; };
        s.openRemoteBrowseWindow = [this](const SSHTarget &target, const QString &path) {
            browseWindows << Opened{target, path};
        };
        s.listedStations = [this] { return listed; };
        s.browserReady = [this] { return ready; };
        // Jobs run at once on the test's thread; their answers still come back as posted events.
        s.detach = [this](std::function<void()> job) {
            ++jobs;
            job();
        };
        return s;
    }

    // Runs the action and waits for its one answer.
    FlowOutcome run(const FlowAction &action) {
        // Counts the answers, because an action must answer exactly once: none would leave the
        // bubble working for ever, and two would report the same run twice.
        int answers = 0;
        FlowOutcome outcome;
        action.run([&](const FlowOutcome &o) {
            ++answers;
            outcome = o;
        });
        // The answers arrive as posted events and the callback writes to the local variables
        // above, so they have to be delivered before this returns.
        deliverPosted();
        EXPECT_EQ(answers, 1) << action.label.toStdString();
        return outcome;
    }

    // Builds a new action from the present state on each call. Empty means that the node has
    // nothing to offer, so tests check this before they use the result.
    std::optional<FlowAction> actionFor(const QString &id) {
        return FlowActions::flowAction(state, id, services());
    }

    void setSource(const FolderSlot &slot) {
        // Replaces the list of sources, leaving this slot as the only one. The slot must have an
        // id, since it is dereferenced unchecked.
        state.sourceIDs = {*slot.id};
        state.folders.insert(*slot.id, slot);
    }
    QString makeDir(const QString &relative) {
        const QString path = dir.filePath(relative);
        // Missing parents are made too, and a folder that is already there is no failure, so
        // nested paths can be made in any order.
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    QStringList messages() const { return log.messages(LogLevel::info); }
};

// The display name, Studio, and the host, studio.example, differ on purpose: the checks below show
// that notes and share addresses use the display name.
FolderSlot sshSource(const QString &remotePath) {
    FolderSlot slot = FolderSlot::fresh(SlotID::source1());
    slot.kind = FolderSlot::Kind::ssh;
    slot.ssh = SSHTarget{QStringLiteral("anna"), QStringLiteral("studio.example"), std::nullopt,
                         QStringLiteral("Studio"), remotePath};
    return slot;
}

// An empty host stands for a station that didn't give one.
SendingStationInfo sender(const QString &key, const QString &name, const QString &host) {
    SendingStationInfo info;
    info.key = key;
    info.station = name;
    info.stationHost = host;
    return info;
}

} // namespace

TEST_F(NodeActions, ChooseForThePlaceholdersOnly) {
    const auto source = actionFor(QStringLiteral("source:placeholder"));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->label, QStringLiteral("Choose…"));
    EXPECT_EQ(source->systemImage, QStringLiteral("folder.badge.plus"));
    EXPECT_EQ(source->help, QStringLiteral("Opens the full window's Main tab to choose the folder"));
    EXPECT_EQ(run(*source).kind, FlowOutcome::Kind::done);

    const auto server = actionFor(QStringLiteral("server"));
    ASSERT_TRUE(server);
    EXPECT_EQ(server->label, QStringLiteral("Choose…"));
    EXPECT_EQ(run(*server).kind, FlowOutcome::Kind::done);
    // The text handed over says which node asked for the full window, so the two placeholders can
    // be told apart.
    EXPECT_EQ(setUps, (QStringList{QStringLiteral("map: source Choose…"),
                                   QStringLiteral("map: destination Choose…")}));

    // Neither an unknown id nor a slot that isn't among the state's sources has an action.
    EXPECT_FALSE(actionFor(QStringLiteral("elsewhere")));
    EXPECT_FALSE(actionFor(QStringLiteral("source:source2")));
}

TEST_F(NodeActions, RevealALocalFolderOrSayItIsMissing) {
    const QString folder = makeDir(QStringLiteral("Pictures"));
    FolderSlot slot = FolderSlot::fresh(SlotID::source1());
    slot.path = folder;
    setSource(slot);
    auto action = actionFor(QStringLiteral("source:source1"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->label, QStringLiteral("Show in File Manager"));
    EXPECT_EQ(action->help, QStringLiteral("Show ") + folder + QStringLiteral(" in the file manager"));
    EXPECT_EQ(run(*action).kind, FlowOutcome::Kind::done);
    EXPECT_EQ(revealer->revealed(), QStringList{folder});
    EXPECT_EQ(log.messages(QStringLiteral("app")),
              QStringList{QStringLiteral("Show in File Manager (Main Images): revealed ") + folder});

    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The same action runs again after the folder was removed. Its existence must be checked at
    // each run and not when the action is made, as a bubble can stay open in between.
    const FlowOutcome missing = run(*action);
    EXPECT_EQ(missing.kind, FlowOutcome::Kind::failed);
    EXPECT_EQ(missing.text, QStringLiteral("The folder isn’t there: ") + folder);
    EXPECT_EQ(log.messages(QStringLiteral("app")).last(),
              QStringLiteral("Show in File Manager (Main Images): not found — ") + folder);
    // Still the one call from the first run: a missing folder isn't passed to the file manager.
    EXPECT_EQ(revealer->revealed().size(), 1);
}

TEST_F(NodeActions, DestinationRevealsItsFolder) {
    const QString archive = makeDir(QStringLiteral("Archive"));
    FolderSlot dest = FolderSlot::fresh(SlotID::destination());
    dest.path = archive;
    state.folders.insert(SlotID::destination(), dest);
    auto action = actionFor(QStringLiteral("server"));
    ASSERT_TRUE(action);
    EXPECT_EQ(run(*action).kind, FlowOutcome::Kind::done);
    // No short label is set for the destination, so the log names it by its folder, Archive.
    EXPECT_EQ(log.messages(QStringLiteral("app")),
              QStringList{QStringLiteral("Show in File Manager (Archive): revealed ") + archive});

    // An SSH destination on another machine has no folder here.
    dest.path.reset();
    dest.kind = FolderSlot::Kind::ssh;
    dest.ssh = SSHTarget{QStringLiteral("u"), QStringLiteral("nas.example"), std::nullopt,
                         QStringLiteral("NAS"), QStringLiteral("/a")};
    state.folders.insert(SlotID::destination(), dest);
    EXPECT_FALSE(actionFor(QStringLiteral("server")));
}

TEST_F(NodeActions, ShareSourceConnectsFirstOnlyWhenNeeded) {
    const QString share = QStringLiteral("smb://Capture-1._smb._tcp.local/Photos");
    FolderSlot slot = FolderSlot::fresh(SlotID::source1());
    // This folder exists, so the share counts as present and no connection is made, even though
    // the slot has a share address.
    slot.path = makeDir(QStringLiteral("Photos/2024"));
    slot.shareURL = share;
    setSource(slot);
    auto action = actionFor(QStringLiteral("source:source1"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->help, QStringLiteral("Show the folder in the file manager — connects to "
                                           "Capture-1._smb._tcp.local first if it isn’t mounted"));
    EXPECT_EQ(run(*action).kind, FlowOutcome::Kind::done);
    EXPECT_TRUE(mounts->mountCalls().isEmpty());

    // Stored under /Volumes/Photos, which is not there: the share comes back at another place.
    slot.path = QStringLiteral("/Volumes/Photos/2024");
    setSource(slot);
    const QString newPoint = makeDir(QStringLiteral("Photos-1"));
    makeDir(QStringLiteral("Photos-1/2024"));
    // The share Photos comes back at a folder named Photos-1, as happens when the first name is
    // taken. What follows the share's name in the stored path, 2024, must be looked for under the
    // new place and not under the old one.
    mounts->scriptMount(share, MountResult{newPoint, std::nullopt});
    action = actionFor(QStringLiteral("source:source1"));
    EXPECT_EQ(run(*action).kind, FlowOutcome::Kind::done);
    EXPECT_EQ(mounts->mountCalls(), QStringList{share});
    EXPECT_EQ(revealer->revealed().last(), newPoint + QStringLiteral("/2024"));
    // The first entry belongs to the run before, which found the folder without mounting, and is
    // skipped.
    EXPECT_EQ(log.messages(QStringLiteral("app")).mid(1),
              (QStringList{QStringLiteral("Show in File Manager (Main Images): mounting ") + share,
                           QStringLiteral("Show in File Manager (Main Images): mounted and revealed ") +
                               newPoint + QStringLiteral("/2024")}));

    // Mounted, but the folder is gone.
    ASSERT_TRUE(QDir(newPoint + QStringLiteral("/2024")).removeRecursively());
    // The scripted mount still succeeds here, so the failure is about the folder alone, and its
    // text must say that the connection worked.
    FlowOutcome outcome = run(*action);
    EXPECT_EQ(outcome.kind, FlowOutcome::Kind::failed);
    EXPECT_EQ(outcome.text,
              QStringLiteral("Connected, but the folder isn’t there: ") + newPoint + QStringLiteral("/2024"));

    // The mount fails.
    mounts->scriptMount(
        share, MountResult{{}, MountError{MountError::Kind::unreachable, QStringLiteral("timed out")}});
    outcome = run(*action);
    EXPECT_EQ(outcome.kind, FlowOutcome::Kind::failed);
    // The user reads a fixed text for the kind of error. The detail, "timed out", shows up neither
    // in the bubble nor in the log line.
    EXPECT_EQ(outcome.text, QStringLiteral("Couldn’t connect: station not reachable"));
    EXPECT_EQ(log.messages(QStringLiteral("app")).last(),
              QStringLiteral("Show in File Manager (Main Images): mount failed: station not reachable"));
}

TEST_F(NodeActions, SendingStations) {
    // The second station's host is this computer's name in capitals, and the third has no host, so
    // only the first can be opened.
    state.senders = {sender(QStringLiteral("k1"), QStringLiteral("Front Desk"), QStringLiteral("front-desk")),
                     sender(QStringLiteral("k2"), QString(), QStringLiteral("STUDIO MAC")),
                     sender(QStringLiteral("k3"), QString(), QString())};
    // The station is this very computer, in any letter case; no host; an unknown key.
    EXPECT_FALSE(actionFor(QStringLiteral("sends:k2")));
    EXPECT_FALSE(actionFor(QStringLiteral("sends:k3")));
    EXPECT_FALSE(actionFor(QStringLiteral("sends:nobody")));

    auto action = actionFor(QStringLiteral("sends:k1"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->label, QStringLiteral("Open over SMB"));
    EXPECT_EQ(action->help,
              QStringLiteral(
                  "Open front-desk in the file manager over SMB (file sharing must be on at front-desk)"));
    EXPECT_EQ(run(*action).kind, FlowOutcome::Kind::done);
    // Without a resolver the address is built from the station's announced service name: the host
    // followed by _smb._tcp.local.
    EXPECT_EQ(openedAddresses, QStringList{QStringLiteral("smb://front-desk._smb._tcp.local")});
    EXPECT_EQ(log.messages(QStringLiteral("app")),
              QStringList{QStringLiteral(
                  "Show in File Manager (Front Desk): opened smb://front-desk._smb._tcp.local")});

    // With the announcement looked up, the file manager gets the host it stands for.
    resolver = std::make_shared<FakeServiceResolver>();
    // The lookup answers with a fully qualified name that ends in a dot. The dot has to go before
    // the name is put into the address, as the check below shows.
    resolver->script(QStringLiteral("front-desk"),
                     ResolvedService{QStringLiteral("front-desk.local."), {}, 445});
    EXPECT_EQ(run(*actionFor(QStringLiteral("sends:k1"))).kind, FlowOutcome::Kind::done);
    EXPECT_EQ(openedAddresses.last(), QStringLiteral("smb://front-desk.local"));

    // Not announced, or the file manager refuses: it isn't answering.
    resolver = std::make_shared<FakeServiceResolver>();
    // This resolver has nothing scripted, so the lookup finds no such station. The action is made
    // again each time because an earlier one keeps the resolver it was made with.
    FlowOutcome outcome = run(*actionFor(QStringLiteral("sends:k1")));
    EXPECT_EQ(outcome.kind, FlowOutcome::Kind::failed);
    EXPECT_EQ(outcome.text, QStringLiteral("front-desk isn’t answering"));
    resolver.reset();
    openSucceeds = false;
    // The resolver is gone again and the file manager refuses the address. The user reads the same
    // text as for a failed lookup.
    outcome = run(*actionFor(QStringLiteral("sends:k1")));
    EXPECT_EQ(outcome.text, QStringLiteral("front-desk isn’t answering"));
    EXPECT_EQ(log.messages(QStringLiteral("app")).last(),
              QStringLiteral("Show in File Manager (Front Desk): could not open smb for front-desk"));
}

TEST_F(NodeActions, StationSuppliedNamesAreEscapedInTheLog) {
    // The name has a line break, which unescaped would begin a second line looking like a log
    // entry of its own. The host has a terminal control sequence that clears the screen when the
    // log is printed.
    state.senders = {
        sender(QStringLiteral("k1"), QStringLiteral("Desk\nI fake: a line"), QStringLiteral("host\x1b[2J"))};
    openSucceeds = false;
    const FlowOutcome outcome = run(*actionFor(QStringLiteral("sends:k1")));
    // The bubble shows the text as it is (a label draws it as plain text); the log escapes it.
    EXPECT_EQ(outcome.text, QStringLiteral("host\x1b[2J isn’t answering"));
    const QString line = log.messages(QStringLiteral("app")).last();
    EXPECT_EQ(line, QStringLiteral("Show in File Manager (") +
                        LogEscape::escaped(QStringLiteral("Desk\nI fake: a line")) +
                        QStringLiteral("): could not open smb for ") +
                        LogEscape::escaped(QStringLiteral("host\x1b[2J")));
    // The comparison above relies on the escaping function itself, so these two checks make sure
    // that neither character is really left in the line.
    EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    EXPECT_FALSE(line.contains(QChar(0x1b)));
}

TEST_F(NodeActions, SSHSourceOnAMacWithoutFileSharingOffersBrowsing) {
    // The station isn't listed and the browser is ready, so file sharing counts as off. There is
    // then no share to open: the offer has the one action over SSH, and no mount is tried.
    setSource(sshSource(QStringLiteral("/Users/Shared/Pictures/2024")));
    auto action = actionFor(QStringLiteral("source:source1"));
    ASSERT_TRUE(action);
    EXPECT_EQ(
        action->help,
        QStringLiteral("Show 2024 in the file manager over file sharing (SMB) — or browse it over SSH"));
    const FlowOutcome outcome = run(*action);
    ASSERT_EQ(outcome.kind, FlowOutcome::Kind::offer);
    EXPECT_EQ(outcome.note, QStringLiteral("Studio has File Sharing off."));
    ASSERT_EQ(outcome.actions.size(), 1);
    const FlowAction browse = outcome.actions[0];
    EXPECT_EQ(browse.label, QStringLiteral("Browse over SSH"));
    EXPECT_EQ(browse.systemImage, QStringLiteral("list.bullet.rectangle"));
    EXPECT_EQ(browse.help,
              QStringLiteral("Look inside /Users/Shared/Pictures/2024 on Studio over SSH (look only)"));
    EXPECT_TRUE(mounts->mountCalls().isEmpty());

    // An offered action is run like any other and gives its own answer. Done means that the browse
    // window was asked for, with the target and the source's label.
    EXPECT_EQ(run(browse).kind, FlowOutcome::Kind::done);
    ASSERT_EQ(browseWindows.size(), 1);
    EXPECT_EQ(browseWindows[0].target.displayName, QStringLiteral("Studio"));
    EXPECT_EQ(browseWindows[0].path, QStringLiteral("Main Images"));
    // These entries are in the ui category, while revealing local folders and opening sending
    // stations logs to app.
    EXPECT_EQ(log.messages(QStringLiteral("ui")),
              (QStringList{
                  QStringLiteral("Show in File Manager (Main Images): Studio offers no File Sharing (SMB) — "
                                 "offering Browse over SSH"),
                  QStringLiteral("Show in File Manager (Main Images): chose Browse over SSH")}));
}

TEST_F(NodeActions, SSHSourceSearchWhileTheBrowseIsNotReady) {
    ready = false;
    setSource(sshSource(QStringLiteral("/Users/Shared/Pictures/2024")));
    const FlowOutcome outcome = run(*actionFor(QStringLiteral("source:source1")));
    ASSERT_EQ(outcome.kind, FlowOutcome::Kind::offer);
    EXPECT_EQ(outcome.note, QStringLiteral("Couldn’t find 2024 in Studio’s shared folders."));
    // An unfinished browse can't show that sharing is off, so the station may well have shares
    // although the folder wasn't found. That is why the top of its share is offered as well as
    // browsing over SSH.
    ASSERT_EQ(outcome.actions.size(), 2);
    EXPECT_EQ(outcome.actions[0].label, QStringLiteral("Open Share in File Manager"));
    EXPECT_EQ(outcome.actions[0].help,
              QStringLiteral("Open Studio’s shared folder in the file manager, at its top"));
    EXPECT_EQ(outcome.actions[1].label, QStringLiteral("Browse over SSH"));
    EXPECT_EQ(
        log.messages(QStringLiteral("ui")).last(),
        QStringLiteral("Show in File Manager (Main Images): exact folder not found on Studio's shares for "
                       "/Users/Shared/Pictures/2024 — offering Open Share / Browse over SSH"));
}

TEST_F(NodeActions, SSHSourceFoundInAMountedShare) {
    setSource(sshSource(QStringLiteral("/Users/Shared/Pictures/2024")));
    // The folder is named the way GVfs names an SMB mount, and from that name the share's server
    // and name are read. The share Pictures matches a part of the remote path, so what follows it,
    // 2024, is looked for inside.
    const QString volume = makeDir(QStringLiteral("smb-share:server=studio._smb._tcp.local,share=Pictures"));
    makeDir(QStringLiteral("smb-share:server=studio._smb._tcp.local,share=Pictures/2024"));
    // The first mount point is no share and must be passed over. The station isn't listed either,
    // which by itself would lead to the offer, but a share that is already mounted is used all the
    // same.
    mountPoints = {makeDir(QStringLiteral("local-disk")), volume};
    EXPECT_EQ(run(*actionFor(QStringLiteral("source:source1"))).kind, FlowOutcome::Kind::done);
    EXPECT_EQ(revealer->revealed(), QStringList{volume + QStringLiteral("/2024")});
    EXPECT_TRUE(mounts->mountCalls().isEmpty());
    EXPECT_EQ(log.messages(QStringLiteral("ui")),
              QStringList{QStringLiteral("Show in File Manager (Main Images): revealed ") + volume +
                          QStringLiteral("/2024 on Studio's share")});
}

TEST_F(NodeActions, SSHSourceFoundInAShareMountedUnderTheAnnouncedHost) {
    // Shares mounted through an announcement are named by the host it stands for.
    resolver = std::make_shared<FakeServiceResolver>();
    resolver->script(QStringLiteral("Studio"), ResolvedService{QStringLiteral("studio.local."), {}, 445});
    setSource(sshSource(QStringLiteral("/Users/Shared/Pictures/2024")));
    // This share has the right name and even the right folder but belongs to another server. It
    // stands first in the list, so taking it by its share name alone would reveal the wrong
    // machine's folder.
    const QString other = makeDir(QStringLiteral("smb-share:server=other.local,share=Pictures"));
    makeDir(QStringLiteral("smb-share:server=other.local,share=Pictures/2024"));
    const QString volume = makeDir(QStringLiteral("smb-share:server=studio.local,share=Pictures"));
    makeDir(QStringLiteral("smb-share:server=studio.local,share=Pictures/2024"));
    mountPoints = {other, volume};
    EXPECT_EQ(run(*actionFor(QStringLiteral("source:source1"))).kind, FlowOutcome::Kind::done);
    EXPECT_EQ(revealer->revealed(), QStringList{volume + QStringLiteral("/2024")});
}

TEST_F(NodeActions, SSHSourceMountsTheStationsSharesFromTheDeepest) {
    // Being listed is what allows mounting. Any part of the remote path could be the name of a
    // share, so each is tried from the last one back, and the parts after it are looked for
    // inside.
    listed = {QStringLiteral("studio")};
    setSource(sshSource(QStringLiteral("/Users/Shared/Pictures/2024")));
    const QString shared = makeDir(QStringLiteral("shared-mount"));
    makeDir(QStringLiteral("shared-mount/Pictures/2024"));
    mounts->scriptMount(QStringLiteral("smb://Studio._smb._tcp.local/Pictures"),
                        MountResult{QString(), std::nullopt});
    mounts->scriptMount(QStringLiteral("smb://Studio._smb._tcp.local/Shared"),
                        MountResult{shared, std::nullopt});
    EXPECT_EQ(run(*actionFor(QStringLiteral("source:source1"))).kind, FlowOutcome::Kind::done);
    // 2024 fails, Pictures mounts without a mount point, Shared holds the rest of the path.
    EXPECT_EQ(mounts->mountCalls(), (QStringList{QStringLiteral("smb://Studio._smb._tcp.local/2024"),
                                                 QStringLiteral("smb://Studio._smb._tcp.local/Pictures"),
                                                 QStringLiteral("smb://Studio._smb._tcp.local/Shared")}));
    EXPECT_EQ(revealer->revealed(), QStringList{shared + QStringLiteral("/Pictures/2024")});

    // Nothing holds it: every share is tried, deepest first.
    mounts->scriptMount(QStringLiteral("smb://Studio._smb._tcp.local/Shared"),
                        MountResult{{}, MountError{MountError::Kind::notFound, {}}});
    const FlowOutcome outcome = run(*actionFor(QStringLiteral("source:source1")));
    EXPECT_EQ(outcome.kind, FlowOutcome::Kind::offer);
    // The first three calls are from the run before. This time Shared fails too, so the search
    // goes on to Users, the first part of the path, before it gives up.
    EXPECT_EQ(mounts->mountCalls().mid(3),
              (QStringList{QStringLiteral("smb://Studio._smb._tcp.local/2024"),
                           QStringLiteral("smb://Studio._smb._tcp.local/Pictures"),
                           QStringLiteral("smb://Studio._smb._tcp.local/Shared"),
                           QStringLiteral("smb://Studio._smb._tcp.local/Users")}));
}

// The root has no parts, so there is no share name to try. Although the station is listed, nothing
// is mounted and the offer with both actions comes at once.
TEST_F(NodeActions, RootRemotePathIsNeverFound) {
    listed = {QStringLiteral("studio")};
    setSource(sshSource(QStringLiteral("/")));
    const FlowOutcome outcome = run(*actionFor(QStringLiteral("source:source1")));
    ASSERT_EQ(outcome.kind, FlowOutcome::Kind::offer);
    EXPECT_EQ(outcome.actions.size(), 2);
    EXPECT_TRUE(mounts->mountCalls().isEmpty());
}

TEST_F(NodeActions, OpenShare) {
    // Made once and run three times below. It has to look at the mount points on each run, since
    // they change in between.
    const FlowAction open =
        FlowActions::openShareAction(QStringLiteral("Studio"), QStringLiteral("Main Images"), services());
    const QString volume = makeDir(QStringLiteral("smb-share:server=studio._smb._tcp.local,share=Pictures"));
    mountPoints = {volume};
    EXPECT_EQ(run(open).kind, FlowOutcome::Kind::done);
    // The share itself is opened to show what is in it, which the fake records apart from the
    // folders it reveals.
    EXPECT_EQ(revealer->shownFolders(), QStringList{volume});

    mountPoints.clear();
    EXPECT_EQ(run(open).kind, FlowOutcome::Kind::done);
    // With nothing mounted, the file manager is given the station's address and left to connect by
    // itself.
    EXPECT_EQ(openedAddresses, QStringList{QStringLiteral("smb://Studio._smb._tcp.local")});

    openSucceeds = false;
    const FlowOutcome outcome = run(open);
    EXPECT_EQ(outcome.kind, FlowOutcome::Kind::failed);
    EXPECT_EQ(outcome.text, QStringLiteral("Studio isn’t answering"));
    EXPECT_EQ(log.messages(QStringLiteral("ui")),
              (QStringList{
                  QStringLiteral("Show in File Manager (Main Images): chose Open Share in File Manager"),
                  QStringLiteral("Show in File Manager (Main Images): opened ") + volume,
                  QStringLiteral("Show in File Manager (Main Images): chose Open Share in File Manager"),
                  QStringLiteral("Show in File Manager (Main Images): opened smb://Studio._smb._tcp.local"),
                  QStringLiteral("Show in File Manager (Main Images): chose Open Share in File Manager"),
                  QStringLiteral("Show in File Manager (Main Images): could not open smb for Studio")}));
}

TEST_F(NodeActions, FolderInsideAShare) {
    const QString base = makeDir(QStringLiteral("mount"));
    makeDir(QStringLiteral("mount/2024/a"));
    QFile file(base + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Pictures is in here twice. Counting from the first one would look for x/Pictures/2024/a
    // under the mount, which doesn't exist; from the last one it is 2024/a, which does.
    const QStringList parts{QStringLiteral("Pictures"), QStringLiteral("x"), QStringLiteral("Pictures"),
                            QStringLiteral("2024"), QStringLiteral("a")};
    // The last component equal to the share counts.
    EXPECT_EQ(FlowActions::folderURL(base, QStringLiteral("Pictures"), parts),
              base + QStringLiteral("/2024/a"));
    // The share is the last part, so nothing is left to add and the mount itself is the folder.
    EXPECT_EQ(FlowActions::folderURL(base, QStringLiteral("a"), parts), base);
    // Share names are compared with their letter case, so this one matches no part and there is no
    // result.
    EXPECT_FALSE(FlowActions::folderURL(base, QStringLiteral("pictures"), parts));
    // The path is there but is a file, and only a folder counts.
    EXPECT_FALSE(
        FlowActions::folderURL(base, QStringLiteral("x"), {QStringLiteral("x"), QStringLiteral("file")}));
    // No step out of the share.
    makeDir(QStringLiteral("outside"));
    // The folder beside the mount really exists, so an empty result shows that the step upwards
    // was refused and not that the folder was missing.
    EXPECT_FALSE(FlowActions::folderURL(
        base, QStringLiteral("x"), {QStringLiteral("x"), QStringLiteral(".."), QStringLiteral("outside")}));
    // The share's name comes back decoded and without the slash at the end; an address with a host
    // alone gives an empty name.
    EXPECT_EQ(FlowActions::shareName(QStringLiteral("smb://host/My%20Pictures/")),
              QStringLiteral("My Pictures"));
    EXPECT_EQ(FlowActions::shareName(QStringLiteral("smb://host/")), QString());
}
