#include "SSH/SSHPull.h"

#include "Copy/CancelFlag.h"
#include "Copy/Fd.h"
#include "Copy/ReplacedKeeper.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "SSH/ArrivalWatcher.h"
#include "SSH/ProgressRelay.h"
#include "SSH/RsyncFeed.h"
#include "SSH/RsyncOutput.h"
#include "SSH/RunListFile.h"
#include "SSH/SSHCollection.h"
#include "SSH/SSHPauses.h"
#include "SSH/StationFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>

namespace {

const QString kPullCategory = QStringLiteral("ssh");

// Makes the folder and its missing parents; the reason on failure.
bool makeFolders(const QString &path, QString *error) {
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    if (parent != path && !makeFolders(parent, error))
        return false;
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0 && errno != EEXIST) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!QFileInfo(path).isDir()) {
        *error = QStringLiteral("not a folder");
        return false;
    }
    return true;
}

// Why a name cannot be written here, or nothing: a component longer than a file name may be, or a path
// too long for this system with room for what rsync adds to a name while it writes the file.
std::optional<QString> nameTooLongHere(const QString &folder, const QString &rel) {
    for (const QString &part : rel.split(QLatin1Char('/'))) {
        if (QFile::encodeName(part).size() > NAME_MAX)
            return QStringLiteral("name too long for this system (more than %1 bytes in one name)")
                .arg(NAME_MAX);
    }
    const qsizetype pathBytes = QFile::encodeName(folder).size() + 1 + rel.toUtf8().size() + 8;
    if (pathBytes >= PATH_MAX)
        return QStringLiteral("name too long for this system (a path of more than %1 bytes)")
            .arg(PATH_MAX - 1);
    // rsync reads each name of its list into a buffer of that size, "./" included.
    if (rel.toUtf8().size() + 2 >= PATH_MAX)
        return QStringLiteral("name too long for rsync's file list");
    return std::nullopt;
}

// rsync (3.2.5 and later) checks each name of the file list it receives against the names it asked
// for, and ends the whole transfer with "requested action not supported" when one does not pass;
// long paths fail that check in company that they pass alone.
bool isFileListRejection(const SSHStation::RsyncResult &result) {
    return result.status == 4 && result.error.contains(QLatin1String("rejecting unrequested file-list name"));
}

} // namespace

void SSHPull::dropNamesTooLong(const QString &name, const QString &sourceFolder, QList<StationEntry> &toCopy,
                               CopySummary &summary) {
    toCopy.removeIf([&](const StationEntry &entry) {
        const auto tooLong = nameTooLongHere(sourceFolder, entry.rel);
        if (!tooLong)
            return false;
        ++summary.errors;
        Log::shared().error(
            kPullCategory,
            QStringLiteral("%1: not copied: %2: %3").arg(name, LogEscape::escaped(entry.rel), *tooLong));
        return true;
    });
}

bool SSHPull::prepare(QList<StationEntry> &toCopy, const QString &destinationRoot, const Fd &destinationFd,
                      const ReplacedKeeper &keeper) {
    QString error;
    if (!makeFolders(sourceFolder, &error)) {
        summary.failure = QStringLiteral("cannot create %1: %2").arg(sourceFolder, error);
        return false;
    }
    {
        const LocalTree local(sourceFolder, disk);
        for (const StationEntry &entry : toCopy) {
            if (const auto copy = local.regularFile(entry.rel))
                outcome.before.insert(entry.rel, *copy);
        }
    }
    // Without the destination's folder open, rsync would have to write its temporary files beside
    // the archive's.
    if (!destinationFd.valid()) {
        summary.failure = QStringLiteral("cannot open %1").arg(destinationRoot);
        return false;
    }
    TransferScratch::removeLeftovers(destinationFd.get(), destinationRoot);
    if (const auto problem = outcome.scratch.make(destinationFd.get(), destinationRoot)) {
        summary.failure =
            QStringLiteral("cannot create %1: %2")
                .arg(QDir(destinationRoot)
                         .filePath(QString::fromLatin1(TransferScratch::namePrefix) + QStringLiteral("…")),
                     *problem);
        return false;
    }
    std::string keptRel;
    const std::optional<CopyError> keptProblem = keeper.reserve(keptRel);
    if (!keptProblem) {
        outcome.keptFolder =
            QDir(destinationRoot).filePath(QFile::decodeName(QByteArray::fromStdString(keptRel)));
    } else {
        toCopy.removeIf([&](const StationEntry &entry) {
            if (!outcome.before.contains(entry.rel))
                return false;
            ++summary.errors;
            Log::shared().error(kPullCategory, QStringLiteral("%1: not copied: %2: %3")
                                                   .arg(name, LogEscape::escaped(entry.rel),
                                                        LogEscape::escaped(keptProblem->description)));
            return true;
        });
    }
    return true;
}

// One rsync for the whole list, unless rsync turns the list down.
void SSHPull::transfer(const QList<StationEntry> &toCopy, ProgressRelay &relay) {
    Log &log = Log::shared();
    QHash<QString, qint64> sizes;
    for (const StationEntry &entry : toCopy)
        sizes.insert(entry.rel, entry.size);
    RsyncFeed feed(relay, sizes);
    ArrivalWatcher watcher(sourceFolder, toCopy, [&relay](int doneFiles, qint64 doneBytes) {
        relay.update(false, [&](TransferProgress &state) {
            state.filesDone = doneFiles;
            state.bytesDone = doneBytes;
        });
    });
    watcher.start();
    QList<QList<qsizetype>> pending{QList<qsizetype>()};
    for (qsizetype i = 0; i < toCopy.size(); ++i)
        pending.first().append(i);
    bool splitLogged = false;
    while (!pending.isEmpty() && !cancel.isCancelled()) {
        const QList<qsizetype> group = pending.takeFirst();
        // Each name behind "./" (rsync reads a line beginning with "#" or ";" as a comment) and
        // ended by NUL (rsync also ends a name at a carriage return in a line-separated list).
        QByteArray list;
        for (const qsizetype index : group) {
            list += "./";
            list += toCopy.at(index).rel.toUtf8();
            list += '\0';
        }
        RunListFile listFile;
        if (const auto problem = listFile.write(QStringLiteral("kestrune-"), QStringLiteral(".list"), list,
                                                link.privateFolder)) {
            outcome.listProblem = *problem;
            break;
        }
        const SSHStation::RsyncResult result = SSHStation::rsync(
            files.target(), listFile.path(), sourceFolder, &cancel,
            [&feed](const QString &line) { feed.feed(line); },
            link.rsyncSSHOptions ? link.rsyncSSHOptions() : QStringList(), link.reach, outcome.keptFolder,
            outcome.scratch.path());
        listFile.remove();
        if (!cancel.isCancelled() && group.size() > 1 && isFileListRejection(result)) {
            // rsync checks the names it is sent against the ones it asked for, and turns down a
            // whole list of long paths that it takes one by one: the list goes again in halves,
            // down to single files, so that only a file rsync refuses on its own fails.
            if (!splitLogged) {
                splitLogged = true;
                log.info(
                    kPullCategory,
                    QStringLiteral("%1: rsync turned down the list of %2 files (%3) — sending "
                                   "them in smaller groups")
                        .arg(name)
                        .arg(group.size())
                        .arg(LogEscape::escaped(RsyncOutput::firstNonEmptyLine(result.error).left(300))));
            }
            const qsizetype half = group.size() / 2;
            pending.prepend(group.mid(half));
            pending.prepend(group.first(half));
            continue;
        }
        for (const qsizetype index : group)
            outcome.transferOf.insert(index, outcome.transfers.size());
        outcome.transfers.append({result, group.size()});
        if (!cancel.isCancelled() && result.status != 0)
            log.error(kPullCategory, QStringLiteral("%1: rsync exit %2: %3")
                                         .arg(name)
                                         .arg(result.status)
                                         .arg(LogEscape::escapedLines(result.error.trimmed().right(600))));
    }
    watcher.stop();
    // rsync and all it started have ended: what they left half-written goes.
    outcome.scratch.remove();
    relay.update(false, [](TransferProgress &state) { state.currentFile.reset(); });
}
