/*
 * Checks how SetupState turns the stored settings into one overall state and into a list of
 * sentences about what still has to be fixed. A test writes slots through the small helpers of the
 * fixture and compares the answer with exact sentences, so the wording, and in the full
 * comparisons the order too, is part of what is fixed here. Most tests work with real folders and
 * symbolic links under the temporary HOME, because paths are compared by where they lead. The last
 * test hands in a look of its own instead and needs no such folders.
 */
#include "SettingsFixture.h"

#include "Platform/MountTable.h"
#include "Settings/SetupState.h"
#include "Settings/VolumeLocality.h"

#include "FuseDiskImage.h"

#include <QDir>
#include <QFile>

#include <iostream>

namespace {

class SetupStateTest : public SettingsFixture {
protected:
    // The base class prepares its part before make() runs, so a test body finds the settings ready
    // and needs no make() of its own.
    void SetUp() override {
        SettingsFixture::SetUp();
        make();
    }
    // A real folder under the temporary HOME.
    QString folder(const QString &relative) {
        const QString path = home.filePath(relative);
        // mkpath() also succeeds for a folder that is already there, so a test can ask for a
        // parent first and for a folder within it later.
        QDir().mkpath(path);
        return path;
    }
    // An empty path stores a destination without a folder, which is how a test takes the
    // destination away again.
    void setDestination(const QString &path) { settings->setSlot(localSlot(path), SlotID::destination()); }
    // The slot comes by value, so switching it on or off leaves the caller's copy alone. The
    // argument decides, whatever the slot itself had in enabled.
    void setSource(const SlotID &id, FolderSlot slot, bool enabled = true) {
        slot.enabled = enabled;
        settings->setSlot(slot, id);
    }
    QStringList problems() const { return SetupState::problems(*settings); }
};

} // namespace

TEST_F(SetupStateTest, States) {
    setSource(SlotID::source1(), localSlot(folder("src")), false);
    // The only source with a folder is switched off. With false it doesn't count, so both halves
    // of the setup are missing; with true the source side passes and just the destination is
    // missing.
    EXPECT_EQ(SetupState(*settings, false), SetupState::notSetUp);
    EXPECT_EQ(SetupState(*settings, true), SetupState::noDestination);
    setDestination(folder("dest"));
    EXPECT_EQ(SetupState(*settings, false), SetupState::noSource);
    EXPECT_EQ(SetupState(*settings, true), SetupState::setUp);
    // A switched-on SSH source with a host and a path completes the setup, although it has no
    // folder on this computer; the flag is no longer needed.
    setSource(SlotID::source2(), sshSlot(QStringLiteral("studio.local"), QStringLiteral("/Pics")));
    EXPECT_EQ(SetupState(*settings, false), SetupState::setUp);
    // With a source in place, taking the destination away leads to noDestination and not back to
    // notSetUp.
    setDestination(QString());
    EXPECT_EQ(SetupState(*settings, false), SetupState::noDestination);
}

TEST_F(SetupStateTest, UnfinishedSetup) {
    // A fresh store: empty destination, "source1" on without a folder.
    EXPECT_EQ(problems(), QStringList({QStringLiteral("Choose a destination backup folder."),
                                       QStringLiteral("Choose a folder for Main Images.")}));
    // A second source that is complete doesn't excuse the first one, which is on and has no
    // folder. A source that is switched off adds nothing, so the list stays as it was.
    setSource(SlotID::source2(), localSlot(folder("web")));
    setSource(SlotID::source3(), localSlot(folder("off")), false);
    EXPECT_EQ(problems(), QStringList({QStringLiteral("Choose a destination backup folder."),
                                       QStringLiteral("Choose a folder for Main Images.")}));
    EXPECT_EQ(SetupState(*settings, false), SetupState::noDestination);
    // setupMessages() gives the sentences that can come up for the slots in the list, not those
    // that apply now: ForWeb has a folder and ComposedImages is off, yet both are in the set. It
    // holds four where problems() has two.
    EXPECT_EQ(SetupState::setupMessages(*settings),
              QSet<QString>({QStringLiteral("Choose a destination backup folder."),
                             QStringLiteral("Choose a folder for Main Images."),
                             QStringLiteral("Choose a folder for ForWeb."),
                             QStringLiteral("Choose a folder for ComposedImages.")}));
}

TEST_F(SetupStateTest, DestinationChecks) {
    setSource(SlotID::source1(), localSlot(folder("src")));
    // filePath() only builds the text, nothing creates this folder. A destination that doesn't
    // exist yet is accepted.
    setDestination(home.filePath(QStringLiteral("not/yet/there")));
    EXPECT_TRUE(problems().isEmpty());

    // An SSH destination without a path: no destination sentence, no comparison with sources.
    FolderSlot remote = sshSlot(QStringLiteral("nas.local"), home.filePath(QStringLiteral("src")));
    // The remote path has the same text as the local folder of source1. Comparing bare paths would
    // call them the same folder, although one is on another host.
    settings->setSlot(remote, SlotID::destination());
    EXPECT_TRUE(problems().isEmpty());
}

TEST_F(SetupStateTest, AFuseblkArchiveDiskIsThisComputersOwnAFuseMountOfAFileIsNot) {
    const QString network =
        QStringLiteral("The destination must be on this computer's own disk, not a network share.");
    const struct {
        FuseDiskImage::Format format;
        FuseDiskImage::Attach attach;
        bool local;
    } cases[] = {
        // As the desktop mounts a plugged-in disk: ntfs-3g or exfat-fuse on its block device.
        {FuseDiskImage::Format::ntfs, FuseDiskImage::Attach::loopDevice, true},
        {FuseDiskImage::Format::exfat, FuseDiskImage::Attach::loopDevice, true},
        // Not on a block device: nothing tells what serves it, so it counts as a share would.
        {FuseDiskImage::Format::ntfs, FuseDiskImage::Attach::imageFile, false},
    };
    setSource(SlotID::source1(), localSlot(folder("src")));
    // Counts the loop device cases that were really mounted, so that a run without them ends as
    // skipped and doesn't look like a pass.
    int onLoopDevices = 0;
    for (const auto &c : cases) {
        const FuseDiskImage disk(c.format, c.attach);
        // Whether an image can be mounted depends on the machine, so one that can't is reported on
        // stderr and passed over, not counted as a failure.
        if (!disk.unavailableReason().isEmpty()) {
            std::cerr << "a disk image is left out: " << disk.unavailableReason().toStdString() << '\n';
            continue;
        }
        // The comparison adds 1 for a loop device and 0 for an image file. If the image file is
        // all that mounted, the count stays 0 and the test is still skipped at the end.
        onLoopDevices += c.attach == FuseDiskImage::Attach::loopDevice;
        const QString archive = disk.mountPoint() + QStringLiteral("/Archive");
        ASSERT_TRUE(QDir().mkpath(archive));
        // The mount point is asked about directly first, then the same answer has to come through
        // problems() for a folder within it. If both fail, the fault is in the volume check and
        // not in the sentences.
        EXPECT_EQ(VolumeLocality::volumeIsLocal(disk.mountPoint()), c.local)
            << disk.mountPoint().toStdString();
        setDestination(archive);
        EXPECT_EQ(problems(), c.local ? QStringList() : QStringList{network}) << archive.toStdString();
    }
    if (onLoopDevices == 0)
        GTEST_SKIP() << "no disk image could be mounted through FUSE on a loop device here";
}

TEST_F(SetupStateTest, SavesToNames) {
    setDestination(folder("dest"));
    // The name is trimmed before it is checked, so the dot counts despite the space before it.
    // ".x:y" breaks two rules but gets one sentence: the check for / and : comes before the one
    // for the dot.
    setSource(SlotID::source1(), localSlot(folder("a"), QStringLiteral(" .hidden ")));
    setSource(SlotID::source2(), localSlot(folder("b"), QStringLiteral(".x:y")));
    EXPECT_EQ(problems(),
              QStringList({
                  QStringLiteral(
                      "Main Images: \u201CSaves to\u201D can\u2019t start with a dot (it would be hidden)."),
                  QStringLiteral("ForWeb: \u201CSaves to\u201D can\u2019t contain / or :."),
              }));
    // The function gives only the end of the sentence; problems() puts the label and "Saves to"
    // before it. A name of nothing but white space counts as empty, and a usable name gives no
    // value at all.
    EXPECT_EQ(SetupState::subfolderNameProblem(QStringLiteral(" \t")),
              QStringLiteral("needs a folder name."));
    EXPECT_EQ(SetupState::subfolderNameProblem(QStringLiteral("a/b")),
              QStringLiteral("can\u2019t contain / or :."));
    EXPECT_FALSE(SetupState::subfolderNameProblem(QStringLiteral(" Photos ")).has_value());
}

TEST_F(SetupStateTest, PairsOfSources) {
    setDestination(folder("dest"));
    const QString photos = folder("Disk/Photos");
    setSource(SlotID::source1(), localSlot(photos));
    setSource(SlotID::source2(), localSlot(folder("Disk/Photos/2024")));
    // "Photos2" starts with the text "Photos" but isn't inside it. The comparison has to stop at
    // whole folder names, or this pair would be reported too.
    setSource(SlotID::source3(), localSlot(folder("Disk/Photos2")));
    EXPECT_EQ(problems(),
              QStringList{QStringLiteral("Main Images and ForWeb are inside one another \u2014 files would "
                                         "be backed up twice.")});

    // The same folder reached through a symbolic link, with colliding names too: one sentence.
    ASSERT_TRUE(QFile::link(photos, home.filePath(QStringLiteral("link"))));
    setSource(SlotID::source2(), localSlot(home.filePath(QStringLiteral("link"))));
    // This folder's name differs from "Photos" only in the case of one letter. Names to save into
    // are compared without regard to case, and the sentence uses the spelling of the earlier
    // source.
    setSource(SlotID::source3(), localSlot(folder("Other/photos")));
    EXPECT_EQ(
        problems(),
        QStringList(
            {QStringLiteral("Main Images and ForWeb are the same folder."),
             QStringLiteral("Main Images and ComposedImages both save into \u201CPhotos\u201D \u2014 they "
                            "would merge into one backup folder. Give one a different \u201CSaves to\u201D "
                            "folder.")}));
}

TEST_F(SetupStateTest, LetterCaseAndSSHSources) {
    setDestination(folder("dest"));
    setSource(SlotID::source1(),
              localSlot(home.filePath(QStringLiteral("Case/Pics")), QStringLiteral("One")));
    // The two local paths differ in letter case and count as different folders. The names "One"
    // and "Two" keep the check of "Saves to" names out of the result, as "Pics" and "pics" would
    // collide.
    setSource(SlotID::source2(),
              localSlot(home.filePath(QStringLiteral("case/pics")), QStringLiteral("Two")));
    EXPECT_TRUE(problems().isEmpty());

    // An empty "Saves to" name (not none) replaces the stored one, so the folder names count.
    FolderSlot first = sshSlot(QStringLiteral("Studio.LOCAL"), QStringLiteral("Pics/"), QStringLiteral("A"));
    first.subfolder = QString();
    FolderSlot second = sshSlot(QStringLiteral("studio.local"), QStringLiteral("/Pics"), QStringLiteral("B"));
    second.subfolder = QString();
    // Host names are compared without regard to case, and "Pics/" and "/Pics" count as one path,
    // so these two are the same folder.
    setSource(SlotID::source1(), first);
    setSource(SlotID::source2(), second);
    // The same path on this computer is another folder than the one on the host, but its name
    // "Pics" collides with both SSH sources.
    setSource(SlotID::source3(), localSlot(QStringLiteral("/Pics")));
    const QStringList found = problems();
    // The pairs come in slot order: 1 with 2, 1 with 3, 2 with 3. The first gives only the "same
    // folder" sentence, though its names collide as well. ASSERT stops here on a wrong size,
    // because at() must not go past the end.
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found.at(0), QStringLiteral("Main Images and ForWeb are the same folder."));
    EXPECT_TRUE(found.at(1).startsWith(
        QStringLiteral("Main Images and ComposedImages both save into \u201CPics\u201D")));
    EXPECT_TRUE(found.at(2).startsWith(QStringLiteral("ForWeb and ComposedImages both save into")));
}

TEST_F(SetupStateTest, DestinationAgainstSources) {
    const QString dest = folder("Archive");
    setDestination(dest);
    setSource(SlotID::source1(), localSlot(home.path()));
    setSource(SlotID::source2(), localSlot(folder("Archive/Incoming")));
    ASSERT_TRUE(QFile::link(dest, home.filePath(QStringLiteral("archive-link"))));
    setSource(SlotID::source3(), localSlot(home.filePath(QStringLiteral("archive-link"))));
    // The sources also lie inside one another here, which brings further sentences, so the test
    // looks for the three it is about and doesn't compare the whole list.
    const QStringList found = problems();
    EXPECT_TRUE(found.contains(QStringLiteral("The destination is inside Main Images.")));
    EXPECT_TRUE(found.contains(QStringLiteral("ForWeb is inside the destination.")));
    EXPECT_TRUE(found.contains(QStringLiteral("The destination is the same folder as ComposedImages.")));

    // A source at "/" holds everything.
    setSource(SlotID::source1(), localSlot(QStringLiteral("/")));
    // A check that adds a slash to the outer path before comparing would look for "//" here and
    // find nothing, so the root needs care of its own.
    EXPECT_TRUE(problems().contains(QStringLiteral("The destination is inside Main Images.")));
    EXPECT_TRUE(problems().contains(QStringLiteral(
        "Main Images and ForWeb are inside one another \u2014 files would be backed up twice.")));
}

TEST_F(SetupStateTest, OneShareReachedByTwoAddressesIsOneFolder) {
    setDestination(folder("dest"));
    // GVfs mounts a share once per address, each at a folder of its own.
    const QString gvfs = MountTable::defaultGvfsFolder() + QLatin1Char('/');
    // Makes the folder and gives it a "Saves to" name. With "A" and "B" the names never collide,
    // so what is reported comes from comparing the folders alone.
    const auto onShare = [&](const QString &shareFolder, const QString &saves) {
        const QString path = gvfs + shareFolder;
        QDir().mkpath(path);
        return localSlot(path, saves);
    };
    setSource(SlotID::source1(), onShare(QStringLiteral("smb-share:port=4460,server=127.0.0.1,share=photos"),
                                         QStringLiteral("A")));
    const QString sameFolder = QStringLiteral("Main Images and ForWeb are the same folder.");
    const QString nested = QStringLiteral(
        "Main Images and ForWeb are inside one another \u2014 files would be backed up twice.");
    // The encoded servers are the IPv6 loopback in brackets and the IPv4 loopback written as a
    // mapped IPv6 address; with localhost they all mean this machine. Letter case in the share
    // name, a user and a slash at the end make no difference. A subfolder makes the pair nested,
    // while another port, share or server makes it separate.
    const struct {
        const char *other;
        std::optional<QString> problem;
    } cases[] = {
        {"smb-share:port=4460,server=%5B%3A%3A1%5D,share=photos", sameFolder},
        {"smb-share:port=4460,server=localhost,share=Photos,user=anna", sameFolder},
        {"smb-share:port=4460,server=%3A%3Affff%3A127.0.0.1,share=photos/", sameFolder},
        {"smb-share:port=4460,server=%5B%3A%3A1%5D,share=photos/2026", nested},
        {"smb-share:port=4461,server=%5B%3A%3A1%5D,share=photos", std::nullopt},
        {"smb-share:port=4460,server=%5B%3A%3A1%5D,share=archive", std::nullopt},
        {"smb-share:port=4460,server=192.0.2.7,share=photos", std::nullopt},
    };
    for (const auto &c : cases) {
        setSource(SlotID::source2(), onShare(QString::fromUtf8(c.other), QStringLiteral("B")));
        EXPECT_EQ(problems(), c.problem ? QStringList{*c.problem} : QStringList()) << c.other;
    }

    // Two addresses of one server elsewhere, each written its own way.
    setSource(SlotID::source1(),
              onShare(QStringLiteral("smb-share:server=192.0.2.7,share=photos"), QStringLiteral("A")));
    // The last two groups of the mapped address are hex c000 and 0207, the bytes 192, 0, 2 and 7,
    // as in source1. Port 445 is the usual one for SMB, so naming it or leaving it out is the
    // same.
    setSource(SlotID::source2(), onShare(QStringLiteral("smb-share:port=445,server=%3A%3Affff%3Ac000%3A207,"
                                                        "share=PHOTOS"),
                                         QStringLiteral("B")));
    EXPECT_EQ(problems(), QStringList{sameFolder});
}

TEST_F(SetupStateTest, TheProblemsAskOnlyTheLookTheyAreHanded) {
    // Folders that exist nowhere: every answer comes from the look, as the main thread hands in what a
    // worker learned, and nothing is asked of a file system.
    const QString dest = QStringLiteral("/nowhere/Archive");
    const QString camera = QStringLiteral("/nowhere/link-to-archive");
    setDestination(dest);
    setSource(SlotID::source1(), localSlot(camera));
    // Counts the calls to both functions of the look across all cases.
    int asked = 0;
    // The type has a name because the loop runs over a braced list, whose element type must be
    // clear from its entries.
    struct Case {
        const char *name;
        QString cameraKey;
        bool destinationLocal;
        QStringList expected;
    };
    for (const Case &c : {
             Case{"apart, local", camera, true, {}},
             Case{"a link to the destination",
                  dest,
                  true,
                  {QStringLiteral("The destination is the same folder as Main Images.")}},
             Case{"on a network volume",
                  camera,
                  false,
                  {QStringLiteral(
                      "The destination must be on this computer's own disk, not a network share.")}},
         }) {
        SCOPED_TRACE(c.name);
        // The first function gives the key by which folders are compared, the second tells whether
        // a path is on a local volume. In the link case the camera's key is the destination's
        // path, so two different texts become one folder.
        const SetupState::FolderLook look{[&](const QString &path) {
                                              ++asked;
                                              return path == camera ? c.cameraKey : path;
                                          },
                                          [&](const QString &path) {
                                              ++asked;
                                              return path == dest ? c.destinationLocal : true;
                                          }};
        EXPECT_EQ(SetupState::problems(*settings, look), c.expected);
    }
    // The first case expects no problems and would pass even if the look were ignored; the count
    // proves that it was asked.
    EXPECT_GT(asked, 0);
}
