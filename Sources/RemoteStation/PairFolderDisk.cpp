/*
 * Decides, while pairing, whether a station folder may be made at the place asked for, and gives
 * the folder its identifying mark. The checks compare the mount table with what is recorded or
 * configured about disks, so that a folder is not made on the system disk in place of a disk that
 * is away. checkBeforeMaking runs them in order: a known disk that is missing, the disk this
 * folder's own record names, then a question to the person. A problem or a no ends in a PairError.
 * Access goes through PairingFiles, and only markFolder writes.
 */
#include "RemoteStation/PairFolderDisk.h"

#include "Copy/ArchiveDestinationDisk.h"
#include "Copy/StationFolderDisk.h"
#include "Copy/StationFolderMark.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/PairError.h"
#include "RemoteStation/PairingFiles.h"

#include <QStringList>

namespace {

// Everyone's to read: each account of the group that receives into the folder reads it.
constexpr unsigned kMarkMode = 0644;

// Missing, a folder, unreadable or failing: the caller gets the same empty text for each. It suits
// reads where having no text already leads to the cautious answer; readHomeFile is for those that
// must tell absent from unreadable.
std::string readOrEmpty(PairingFiles &files, const QString &path, std::size_t largest) {
    try {
        if (files.entryKind(path) != PairingFiles::EntryKind::other)
            return std::string();
        return files.readSmallText(path, qint64(largest)).toStdString();
    } catch (...) {
        return std::string();
    }
}

// An absent record lets heldDisk and destinationDiskMissing pass the folder, so unreadable is kept
// apart from it: a record that is there but can't be used must not look like none.
enum class HomeFile { absent, unreadable, read };

// A record below the home, read folder by folder from the home down: a fresh account has none of the
// folders, and so no record. Anything but a plain file of at most `largest` bytes can't be read.
HomeFile readHomeFile(PairingFiles &files, const QString &relative, std::size_t largest, std::string &text) {
    // The loop puts a slash before each part, so one at the end is dropped first: /home/a/ becomes
    // /home/a, and a home of / becomes empty, which gives /part and not //part.
    QString home = files.homeDirectory();
    if (home.endsWith(QLatin1Char('/')))
        home.chop(1);
    try {
        QString path = home;
        const QStringList parts = relative.split(QLatin1Char('/'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            path += QLatin1Char('/') + parts[i];
            const PairingFiles::EntryKind kind = files.entryKind(path);
            if (kind == PairingFiles::EntryKind::missing)
                return HomeFile::absent;
            // For a/b/c, a and b must be folders and c must be a plain entry. A file standing
            // where a folder belongs makes the record unreadable, not absent.
            const bool last = i + 1 == parts.size();
            if (kind != (last ? PairingFiles::EntryKind::other : PairingFiles::EntryKind::folder))
                return HomeFile::unreadable;
            if (last)
                text = files.readSmallText(path, qint64(largest)).toStdString();
        }
    } catch (...) {
        // An error at any step lands here, so a failed look is not mistaken for a fresh account.
        return HomeFile::unreadable;
    }
    return HomeFile::read;
}

// The Backup Station's archive disk, when the folder lies on it and that disk is away. Throws PairError
// for a record that can't be read: nothing is made where its disk may be missing.
std::optional<KnownMountPoints::Missing> destinationDiskMissing(PairingFiles &files,
                                                                const std::string &folder,
                                                                const std::string &mountInfo,
                                                                const QString &displayName) {
    std::string text;
    const HomeFile found = readHomeFile(files, QString::fromLatin1(ArchiveDestinationDisk::recordPath),
                                        ArchiveDestinationDisk::kLargestRecord, text);
    if (found == HomeFile::absent)
        return std::nullopt;
    // Text that was read but does not decode ends in the same error as a record that could not be
    // read.
    const std::optional<ArchiveDestinationDisk::Record> destination =
        found == HomeFile::read ? ArchiveDestinationDisk::decode(text) : std::nullopt;
    if (!destination)
        throw PairError(QString::fromStdString(ArchiveDestinationDisk::unreadableWords()) +
                        QStringLiteral(" (on ") + displayName + QLatin1Char(')'));
    return ArchiveDestinationDisk::missingAt(folder, *destination, mountInfo);
}

std::string mountTable(PairingFiles &files) {
    return readOrEmpty(files, QStringLiteral("/proc/self/mountinfo"), KnownMountPoints::kLargestMountTable);
}

// The character after the prefix must be a slash: /mnt/disk2 starts with /mnt/disk, but has a 2 at
// index 9, so it is not below it. The root is taken apart because it ends in a slash itself and
// would fail that test for /mnt.
bool atOrBelow(const std::string &path, const std::string &folder) {
    return folder == "/" || path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

// The disk as pairing names it to the person: by its label, else as the record describes it.
QString diskName(const StationFolderDisk::Identity &disk) {
    if (!disk.label.empty())
        return QStringLiteral("the disk “") + QString::fromStdString(disk.label) + QStringLiteral("”");
    return QString::fromStdString(disk.described());
}

// The mark the folder carries, compared whole with the one recorded.
bool carriesMark(PairingFiles &files, const QString &stationFolder, const std::string &recorded) {
    const std::string text = readOrEmpty(
        files, stationFolder + QLatin1Char('/') + QString::fromLatin1(StationFolderMark::fileName),
        StationFolderMark::kLargestMark);
    const std::optional<std::string> mark = StationFolderMark::decode(text);
    // An empty recorded mark matches nothing, and neither does a folder whose mark is missing or
    // does not decode.
    return !recorded.empty() && mark && *mark == recorded;
}

} // namespace

namespace PairFolderDisk {

// Compares the disk recorded for the folder with the mount that holds the folder now. Each path
// fills at most one field: keepRecord when the recorded disk still holds it, movedTo with the
// mount point of another disk that is present, or problem with words for the person. No record, or
// one only chosen, leaves all of them unset.
Hold heldDisk(PairingFiles &files, const QString &stationFolder, const QString &displayName) {
    Hold hold;
    const std::string folder = stationFolder.toStdString();
    std::string text;
    const HomeFile found =
        readHomeFile(files,
                     QString::fromLatin1(StationFolderDisk::recordFolder) + QLatin1Char('/') +
                         QString::fromStdString(StationFolderDisk::recordName(folder)),
                     StationFolderDisk::kLargestRecord, text);
    if (found == HomeFile::absent)
        return hold;
    std::optional<StationFolderDisk::Record> record =
        found == HomeFile::read ? StationFolderDisk::decode(text) : std::nullopt;
    // A record written for another folder says nothing about this one; from here on it is handled
    // like one that can't be read.
    if (record && record->folder != folder)
        record.reset();
    // Chosen by a pairing and never looked at since: no disk is held yet.
    if (record && record->state == StationFolderDisk::Record::State::chosen)
        return hold;
    const std::string mountInfo = mountTable(files);
    // The mount is looked up by the link-free path, while the record above is found by the path as
    // it was given.
    const std::string resolved = files.linkFree(stationFolder).toStdString();
    const std::optional<KnownMountPoints::Mount> holding =
        KnownMountPoints::mountHolding(resolved, mountInfo);
    // With no mount found the folder counts as being on the system disk, the cautious reading. It
    // also means that holding is set wherever onSystemDisk is false, which the uses of
    // holding->mountPoint below rely on.
    const bool onSystemDisk = !holding || KnownMountPoints::isSystemDisk(*holding, mountInfo);
    const QString ending = QStringLiteral(" first, then pair again");
    // Without a usable record nobody can tell whether the folder's disk is away. On the system
    // disk that stops the pairing; on a disk of its own, the folder can be moved to the disk that
    // is there.
    if (!record) {
        if (onSystemDisk)
            hold.problem = QStringLiteral("the record of which disk holds the station folder ") +
                           stationFolder + QStringLiteral(" on ") + displayName +
                           QStringLiteral(" can't be read (in ~/") +
                           QString::fromLatin1(StationFolderDisk::recordFolder) +
                           QStringLiteral(") — connect the disk that holds the station folder") + ending;
        else
            hold.movedTo = QString::fromStdString(holding->mountPoint);
        return hold;
    }
    const StationFolderDisk::Identity &disk = record->disk;
    std::optional<KnownMountPoints::Mount> atItsPoint =
        KnownMountPoints::mountHolding(disk.mountPoint, mountInfo);
    // The lookup gives the mount that covers the path, which may be one further up. If /mnt/a is
    // recorded and only / is mounted, the result is /, so nothing is mounted at the recorded point
    // itself.
    if (atItsPoint && atItsPoint->mountPoint != disk.mountPoint)
        atItsPoint.reset();
    // The record may name the system disk by a mount point other than the root, so the same source
    // must still be mounted there and still count as the system disk.
    const bool heldToSystemDisk =
        disk.mountPoint == "/" || (atItsPoint && atItsPoint->source == disk.source &&
                                   KnownMountPoints::isSystemDisk(*atItsPoint, mountInfo));
    // Mount point and source must both match, since another disk can be mounted at the same point.
    // With /mnt/a recorded from one source and mounted from another now, this fails and the last
    // branch below reports /mnt/a as movedTo. If the record is held to the system disk but the
    // folder now lies on a disk of its own, the inner test gives movedTo as well.
    if (heldToSystemDisk || (holding && holding->mountPoint == disk.mountPoint &&
                             holding->source == disk.source && !onSystemDisk)) {
        // Its disk holds it: the record stays, unless a disk of its own is mounted over it now.
        if (onSystemDisk == heldToSystemDisk)
            hold.keepRecord = carriesMark(files, stationFolder, record->mark);
        else
            hold.movedTo = QString::fromStdString(holding->mountPoint);
        return hold;
    }
    const QString mountPoint = QString::fromStdString(disk.mountPoint);
    // For a disk recorded at /mnt/a and a folder /mnt/a/b: if / holds the folder, the disk is away
    // and the person must connect it. If a mount at /mnt/a or /mnt/a/b holds it, something else
    // has taken the disk's place, and the next branches ask whether that is the system disk.
    if (!holding || !atOrBelow(holding->mountPoint, disk.mountPoint))
        hold.problem = QStringLiteral("the station folder ") + stationFolder + QStringLiteral(" is on ") +
                       diskName(disk) + QStringLiteral(", which is not connected to ") + displayName +
                       QStringLiteral(" (nothing is mounted at ") + mountPoint +
                       QStringLiteral(") — connect ") + diskName(disk) + ending;
    else if (onSystemDisk)
        hold.problem = QStringLiteral("the station folder ") + stationFolder + QStringLiteral(" is on ") +
                       diskName(disk) + QStringLiteral(", and what is mounted at ") +
                       QString::fromStdString(holding->mountPoint) + QStringLiteral(" on ") + displayName +
                       QStringLiteral(" now is the system disk (its root file system, mounted there too) — "
                                      "connect ") +
                       diskName(disk) + ending;
    else
        // A disk of its own at the folder's place, present now: the person moves the folder to it.
        hold.movedTo = QString::fromStdString(holding->mountPoint);
    return hold;
}

// Asks only about a folder whose parent exists, is on the system disk or on no mount that can be
// found, and is empty or can't be listed. That is how the mount point of a disk that is away
// looks. No question means only that this check has nothing to ask.
std::optional<QString> newFolderOnSystemDiskQuestion(PairingFiles &files, const QString &stationFolder,
                                                     const QString &displayName) {
    if (files.isDirectory(stationFolder))
        return std::nullopt;
    const qsizetype slash = stationFolder.lastIndexOf(QLatin1Char('/'));
    // For /srv/a/b the parent is /srv/a; for /srv the slash is at 0 and the parent is the root,
    // not an empty path.
    const QString parent = slash <= 0 ? QStringLiteral("/") : stationFolder.left(slash);
    // A parent that is not there is refused where the folder is made.
    if (files.isDirectory(parent) != std::optional<bool>(true))
        return std::nullopt;
    const std::string mountInfo = mountTable(files);
    const std::optional<KnownMountPoints::Mount> holding =
        KnownMountPoints::mountHolding(files.linkFree(parent).toStdString(), mountInfo);
    // A disk of its own is mounted there, so the new folder would not land on the system disk.
    // When no mount is found, the check goes on.
    if (holding && !KnownMountPoints::isSystemDisk(*holding, mountInfo))
        return std::nullopt;
    // Inside the Backup Station's own destination, on the disk recorded for it while it was there: the
    // folder the person set the archive to.
    std::string text;
    // An unreadable record throws nothing here, unlike in destinationDiskMissing: it only loses
    // the exemption, and the question may still be asked.
    const std::optional<ArchiveDestinationDisk::Record> destination =
        readHomeFile(files, QString::fromLatin1(ArchiveDestinationDisk::recordPath),
                     ArchiveDestinationDisk::kLargestRecord, text) == HomeFile::read
            ? ArchiveDestinationDisk::decode(text)
            : std::nullopt;
    // Lying inside the destination is not enough. The mount there now must also match the recorded
    // one in mount point and source, or a destination whose disk is away would pass without a
    // question.
    if (holding && destination &&
        ArchiveDestinationDisk::holds(*destination, files.linkFree(parent).toStdString()) &&
        destination->disk.mountPoint == holding->mountPoint && destination->disk.source == holding->source)
        return std::nullopt;
    bool empty = true;
    try {
        empty = !files.holdsEntries(parent);
    } catch (...) {
        // A folder that can't be listed may be that empty folder: asked all the same.
    }
    // A parent that holds entries is a folder in use, not a bare mount point waiting for its disk.
    if (!empty)
        return std::nullopt;
    return QStringLiteral("the station folder ") + stationFolder +
           QStringLiteral(" would be made new on the system "
                          "disk of ") +
           displayName + QStringLiteral(", inside the empty folder ") + parent +
           QStringLiteral(" — if a disk belongs there, it is not connected now");
}

// Collects the facts about known mount points (fstab, mount table, accounts, mount units) and lets
// KnownMountPoints judge them for this folder. The words returned name the folder as the person
// gave it, while the judging uses its link-free path.
std::optional<QString> missingDiskProblem(PairingFiles &files, const QString &stationFolder,
                                          const QString &displayName,
                                          const KnownMountPoints::Sources &mounts) {
    // Link-free, as the kernel leads there: a link to a disk's mount point is that mount point.
    const std::string folder = files.linkFree(stationFolder).toStdString();
    KnownMountPoints::Facts facts;
    facts.fstab =
        readOrEmpty(files, QString::fromStdString(mounts.fstabPath), KnownMountPoints::kLargestFstab);
    // Without a mount table every known mount point counts as empty: nothing is made where a disk may
    // be missing.
    facts.mountInfo = mountTable(files);
    facts.accounts = readOrEmpty(files, QStringLiteral("/etc/passwd"), KnownMountPoints::kLargestFstab);
    // Each folder on the way to the station folder is tried in each unit folder. The presence of
    // the unit's file is enough; its text is not read.
    for (const std::string &above : KnownMountPoints::foldersDownTo(folder)) {
        for (const std::string &units : mounts.unitFolders) {
            const QString unit = QString::fromStdString(units + '/' + KnownMountPoints::unitName(above));
            try {
                if (files.entryKind(unit) != PairingFiles::EntryKind::missing)
                    facts.unitMountPoints.push_back(above);
            } catch (...) {
                // A unit folder that can't be listed names no mount point.
            }
        }
    }
    std::optional<KnownMountPoints::Missing> missing = KnownMountPoints::missingAt(folder, facts);
    // Asked only when the known mount points show nothing missing. This can throw instead of
    // returning, so a destination record that can't be read also ends the check with a PairError.
    if (!missing)
        missing = destinationDiskMissing(files, folder, facts.mountInfo, displayName);
    if (!missing)
        return std::nullopt;
    return QStringLiteral("the station folder ") + stationFolder + QStringLiteral(" is on ") +
           QString::fromStdString(missing->described()) + QStringLiteral(", which is not connected to ") +
           displayName + QStringLiteral(" (nothing is mounted at ") +
           QString::fromStdString(missing->mountPoint) + QStringLiteral(") — connect it to ") + displayName +
           QStringLiteral(", then pair again");
}

// Returns when the folder may be made and throws PairError otherwise. Both disk checks come before
// the question, so that the person can't agree to a new folder while a disk known to belong there
// is away.
void checkBeforeMaking(PairingFiles &files, const QString &stationFolder, const QString &displayName,
                       const KnownMountPoints::Sources &mounts,
                       const std::function<bool(const QString &question)> &makeNewFolder,
                       const std::function<void(const QString &)> &log) {
    if (const auto problem = missingDiskProblem(files, stationFolder, displayName, mounts))
        throw PairError(*problem);
    // Only a problem stops here. movedTo and keepRecord do not stand in the way of making the
    // folder, and this function does not pass them on.
    if (const Hold hold = heldDisk(files, stationFolder, displayName); !hold.problem.isEmpty())
        throw PairError(hold.problem);
    const std::optional<QString> question = newFolderOnSystemDiskQuestion(files, stationFolder, displayName);
    if (!question)
        return;
    log(QStringLiteral("asking: ") + LogEscape::esc(*question));
    // Without a callback there is nobody to agree, which counts as a no.
    if (!makeNewFolder || !makeNewFolder(*question))
        throw PairError(*question + QStringLiteral(" — connect that disk to ") + displayName +
                        QStringLiteral(", or choose a folder on the disk that should hold it"));
    log(QStringLiteral("making the station folder there, as agreed"));
}

// Returns the identifier the folder carries, writing a new one only when it has none. Pairing
// again with a marked folder therefore gives the same identifier, which carriesMark can match with
// the recorded one.
QString markFolder(PairingFiles &files, const QString &stationFolder, const QString &displayName) {
    const QString path = stationFolder + QLatin1Char('/') + QString::fromLatin1(StationFolderMark::fileName);
    const PairingFiles::EntryKind kind = files.entryKind(path);
    if (kind == PairingFiles::EntryKind::other) {
        const std::optional<std::string> mark = StationFolderMark::decode(
            files.readSmallText(path, qint64(StationFolderMark::kLargestMark)).toStdString());
        // A damaged mark is reported and not replaced: a new identifier would no longer match a
        // record made with the old one.
        if (!mark)
            throw PairError(
                QString::fromStdString(StationFolderDisk::damagedMarkWords(stationFolder.toStdString())) +
                QStringLiteral(" (on ") + displayName + QLatin1Char(')'));
        return QString::fromStdString(*mark);
    }
    if (kind == PairingFiles::EntryKind::folder)
        throw PairError(path + QStringLiteral(" on ") + displayName +
                        QStringLiteral(" is a folder — remove it, then pair again"));
    const std::string mark = StationFolderMark::newIdentifier();
    // An empty identifier must not be written or returned, because carriesMark takes an empty
    // recorded mark as no match.
    if (mark.empty())
        throw PairError(QStringLiteral("no random identifier for the station folder’s mark"));
    files.writeTextWithMode(path, QString::fromStdString(StationFolderMark::encode(mark)), kMarkMode);
    // The bare identifier is returned, not the encoded text of the file; the branch for an
    // existing mark returns the same form.
    return QString::fromStdString(mark);
}

} // namespace PairFolderDisk
