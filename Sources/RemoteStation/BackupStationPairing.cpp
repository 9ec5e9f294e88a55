#include "RemoteStation/BackupStationPairing.h"

#include "RemoteStation/SendRecords.h"

#include "Copy/StationFolderDisk.h"
#include "QuorCore/AppBundle.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/PairFolderDisk.h"
#include "RemoteStation/PairingFiles.h"
#include "RemoteStation/PushCheckIn.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "SSH/SSHKey.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

namespace {

const QString kPairingCategory = QStringLiteral("send");
const QString kMarker = QStringLiteral("kestrune-station:");
// The account's keys and their folder are nobody else's to read.
constexpr unsigned kPrivateFolder = 0700;
constexpr unsigned kPrivateFile = 0600;
// The receive helper stores no check-in larger.
constexpr qint64 kLargestCheckIn = 65536;

using LogEscape::esc;

QString withoutOneTrailingSlash(QString path) {
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool holdsQuoteOrBreak(const QString &text) {
    for (const QChar c : text) {
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('\\') ||
            c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return true;
    }
    return false;
}

bool holdsControlCharacter(const QString &text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

std::optional<QString> readHelper(const QString &path) {
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    return text;
}

QStringList keyLines(const QString &text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The station name a line is marked with, or nothing for a line of no station.
std::optional<QString> markedName(const QString &line) {
    const qsizetype at = line.lastIndexOf(kMarker);
    if (at < 0)
        return std::nullopt;
    return line.mid(at + kMarker.size());
}

// The station folder of a restricted line: the third quoted argument of its command.
QString folderOfLine(const QString &line) {
    static const QRegularExpression command(QStringLiteral("^command=\"/bin/sh '[^']*' '[^']*' '([^']*)'\""));
    const QRegularExpressionMatch match = command.match(line);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The lines of this station: its key with a station mark, or any key with its own station mark.
QList<qsizetype> stationLines(const QStringList &lines, const QString &line, const QString &key,
                              const QStringList &alsoReplacing = {}) {
    const QString body = SSHKey::keyBody(key);
    const qsizetype markerAt = line.lastIndexOf(kMarker);
    const std::optional<QString> marker =
        markerAt >= 0 ? std::optional<QString>(QLatin1Char(' ') + line.mid(markerAt)) : std::nullopt;
    const auto belongs = [&](const QString &candidate) {
        if (SSHKey::keyBody(candidate) == body && candidate.contains(kMarker))
            return true;
        if (alsoReplacing.contains(candidate))
            return true;
        return marker && candidate.endsWith(*marker);
    };
    QList<qsizetype> ours;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (belongs(lines.at(i)))
            ours << i;
    }
    return ours;
}

// Makes the folder unless it is there, with the mode when one is given; another pairing making it
// at the same moment is no error. True when this call made it.
bool ensureFolder(PairingFiles &files, const QString &path, std::optional<unsigned> mode = std::nullopt) {
    if (files.isDirectory(path) == std::optional<bool>(true))
        return false;
    try {
        if (mode)
            files.createDirectoryWithMode(path, *mode);
        else
            files.createDirectory(path);
    } catch (...) {
        if (files.isDirectory(path) == std::optional<bool>(true))
            return false;
        throw;
    }
    return true;
}

// Takes the line a pairing put in out of authorized_keys again, its earlier lines back in its place;
// every other line stays. False when the line is gone already. The caller holds the pairing lock.
bool removeLine(PairingFiles &files, const BackupStationPairing::KeyChange &change) {
    QStringList lines = keyLines(files.readText(change.authorizedKeys));
    const qsizetype at = lines.indexOf(change.line);
    if (at < 0)
        return false;
    lines.removeAt(at);
    qsizetype insertAt = at;
    for (const QString &earlier : change.replaced) {
        if (!lines.contains(earlier))
            lines.insert(insertAt++, earlier);
    }
    files.writeTextWithMode(change.authorizedKeys,
                            lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n'),
                            kPrivateFile);
    return true;
}

// The check-in record of a station name in a station folder, both as a line of authorized_keys has
// them; nothing for a name or folder that would lead out of the check-in folder.
std::optional<QString> checkInPath(const QString &folder, const QString &stationName) {
    if (!folder.startsWith(QLatin1Char('/')) || stationName.isEmpty() ||
        stationName.contains(QLatin1Char('/')) || stationName.startsWith(QLatin1Char('.')))
        return std::nullopt;
    return withoutOneTrailingSlash(folder) + QLatin1Char('/') + SendRecords::checkInFolderName +
           QLatin1Char('/') + stationName + QStringLiteral(".json");
}

// The namesake's last check-in in its station folder, when there is one that reads as a record.
void readLastCheckIn(PairingFiles &files, BackupStationPairing::Namesake &namesake) {
    const std::optional<QString> path = checkInPath(namesake.folder, namesake.stationName);
    if (!path)
        return;
    try {
        const auto record = PushCheckIn::decode(files.readSmallText(*path, kLargestCheckIn).toUtf8());
        if (!record)
            return;
        namesake.lastCheckIn = record->finished;
        namesake.host = record->stationHost;
    } catch (...) {
        // No check-in yet, or none to read: the question says so.
    }
}

// The receive tool records which disk holds the station folder at its first look after this: a folder
// chosen again (an archive moved on purpose) is held to the disk it is on now.
void noteChosenFolder(PairingFiles &files, const QString &kestruneFolder, const QString &stationFolder,
                      const QString &mark) {
    const QString records = kestruneFolder + QStringLiteral("/station-disks");
    ensureFolder(files, records, kPrivateFolder);
    const std::string folder = stationFolder.toStdString();
    StationFolderDisk::Record chosen;
    chosen.folder = folder;
    chosen.mark = mark.toStdString();
    files.writeTextWithMode(records + QLatin1Char('/') +
                                QString::fromStdString(StationFolderDisk::recordName(folder)),
                            QString::fromStdString(StationFolderDisk::encode(chosen)), kPrivateFile);
}

// Nothing is made while the folder's recorded disk is away; asked again under the lock, right before
// the folder is made.
PairFolderDisk::Hold checkedHold(PairingFiles &files, const BackupStationTarget &target) {
    PairFolderDisk::Hold hold =
        PairFolderDisk::heldDisk(files, withoutOneTrailingSlash(target.remoteRoot), target.displayName);
    if (!hold.problem.isEmpty())
        throw PairError(hold.problem);
    return hold;
}

// The station folder is made here and nowhere else, on the disk it is chosen on, and noted as chosen
// for the receive tool's first look, unless its record already names the disk that holds it now.
QString prepareStationFolder(PairingFiles &files, const BackupStationTarget &target,
                             const QString &kestruneFolder, const std::function<void(const QString &)> &log) {
    const PairFolderDisk::Hold hold = checkedHold(files, target);
    const QString stationFolder = withoutOneTrailingSlash(target.remoteRoot);
    const QString parent =
        stationFolder.left(std::max<qsizetype>(stationFolder.lastIndexOf(QLatin1Char('/')), 0));
    const QString parentPath = parent.isEmpty() ? QStringLiteral("/") : parent;
    if (files.isDirectory(parentPath) != std::optional<bool>(true))
        throw PairError(parentPath + QStringLiteral(" isn’t on ") + target.displayName +
                        QStringLiteral(" — choose the Backup Station’s backup folder"));
    const auto stationKind = files.isDirectory(stationFolder);
    if (!stationKind) {
        if (ensureFolder(files, stationFolder))
            log(QStringLiteral("created the station folder ") + esc(stationFolder));
    } else if (*stationKind) {
        log(QStringLiteral("station folder ") + esc(stationFolder) + QStringLiteral(" already there"));
    } else {
        throw PairError(stationFolder + QStringLiteral(" on ") + target.displayName +
                        QStringLiteral(" is a file, not a folder"));
    }

    // The mark goes in before the record that names it: a receive in between finds a mark it does not
    // know yet and refuses, never the other way round.
    const QString mark = PairFolderDisk::markFolder(files, stationFolder, target.displayName);
    if (hold.keepRecord) {
        log(QStringLiteral("the station folder stays held to the disk recorded for it"));
        return stationFolder;
    }
    if (!hold.movedTo.isEmpty())
        log(QStringLiteral("the station folder is held from now on to the disk mounted at ") +
            esc(hold.movedTo));
    noteChosenFolder(files, kestruneFolder, stationFolder, mark);
    return stationFolder;
}

} // namespace

QString BackupStationPairing::receiveToolPath() {
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/kestrune-receive");
#ifdef KESTRUNE_RECEIVE_TOOL_BUILT_AT
    candidates << QStringLiteral(KESTRUNE_RECEIVE_TOOL_BUILT_AT);
#endif
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isAbsolute() && info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QString();
}

QString BackupStationPairing::withReceiveTool(const QString &helper, const QString &toolPath) {
    static const QRegularExpression unquotable(QStringLiteral("['\\\\[:cntrl:]]"));
    if (toolPath.isEmpty() || !toolPath.startsWith(QLatin1Char('/')) || toolPath.contains(unquotable))
        return helper;
    static const QRegularExpression line(QStringLiteral("^receive_tool=.*$"),
                                         QRegularExpression::MultilineOption);
    QString text = helper;
    const QRegularExpressionMatch match = line.match(text);
    if (!match.hasMatch())
        return helper;
    return text.replace(match.capturedStart(), match.capturedLength(),
                        QStringLiteral("receive_tool='") + toolPath + QLatin1Char('\''));
}

QString BackupStationPairing::builtInHelperScript() {
    const QString text = readHelper(QStringLiteral(":/kestrune/receive-push.sh")).value_or(QString());
    return text.isEmpty() ? text : withReceiveTool(text, receiveToolPath());
}

QString BackupStationPairing::helperScript(const AppBundle &bundle) {
    if (const auto text =
            readHelper(bundle.pathForResource(QStringLiteral("receive-push"), QStringLiteral("sh"))))
        return withReceiveTool(*text, receiveToolPath());
    const QString builtIn = builtInHelperScript();
    if (!builtIn.isEmpty())
        return builtIn;
    throw PairError(QStringLiteral("the receive-push helper is missing from the app"));
}

std::optional<QString> BackupStationPairing::stationNameProblem(const QString &stationName) {
    QString trimmed = stationName;
    while (!trimmed.isEmpty() &&
           (trimmed.front() == QLatin1Char(' ') || trimmed.front() == QLatin1Char('\t')))
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && (trimmed.back() == QLatin1Char(' ') || trimmed.back() == QLatin1Char('\t')))
        trimmed.chop(1);
    if (trimmed.isEmpty())
        return QStringLiteral("the station needs a name");
    if (holdsQuoteOrBreak(stationName))
        return QStringLiteral("the station name can't contain quotes, \\ or line breaks");
    if (holdsControlCharacter(stationName))
        return QStringLiteral("the station name can't contain control characters");
    if (stationName.contains(QLatin1Char('/')))
        return QStringLiteral("the station name can't contain /");
    // Its check-in record would be a hidden file the Backup Station never lists, and "." and ".."
    // are no file names at all.
    if (trimmed.startsWith(QLatin1Char('.')))
        return QStringLiteral("the station name can't start with a dot");
    if (trimmed.toUtf8().size() > longestStationNameBytes)
        return QStringLiteral("the station name is too long (at most %1 bytes — fewer letters with accents "
                              "or of other scripts)")
            .arg(longestStationNameBytes);
    return std::nullopt;
}

std::optional<QString> BackupStationPairing::nameAndFolderProblem(const QString &stationName,
                                                                  const QString &folder) {
    if (const auto problem = stationNameProblem(stationName))
        return problem;
    if (!folder.startsWith(QLatin1Char('/')))
        return QStringLiteral("the station folder on the Backup Station must be a full path");
    if (holdsQuoteOrBreak(folder))
        return QStringLiteral("the station folder can't contain quotes, \\ or line breaks");
    const QString wrapped = QLatin1Char('/') + folder + QLatin1Char('/');
    if (wrapped.contains(QLatin1String("/./")) || wrapped.contains(QLatin1String("/../")))
        return QStringLiteral("the station folder can't contain . or ..");
    return std::nullopt;
}

std::optional<QString> BackupStationPairing::folderPlacementProblem(const QString &folder) {
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2 || (parts.size() == 2 && parts.first() == QLatin1String("Volumes")))
        return QStringLiteral("Choose a folder inside, not the top of the disk.");
    static const QStringList systemFolders{
        QStringLiteral("System"), QStringLiteral("Library"), QStringLiteral("bin"),
        QStringLiteral("sbin"),   QStringLiteral("usr"),     QStringLiteral("etc"),
        QStringLiteral("var"),    QStringLiteral("private"), QStringLiteral("Applications"),
        QStringLiteral("cores"),  QStringLiteral("opt"),     QStringLiteral("dev"),
    };
    if (systemFolders.contains(parts.first()))
        return QStringLiteral(
            "That's a system folder. Choose one inside a user folder, /Users/Shared or a backup drive.");
    if (parts.size() == 2 && parts.first() == QLatin1String("Users"))
        return QStringLiteral("Choose a folder inside ") + folder +
               QStringLiteral(", not the home folder itself.");
    return std::nullopt;
}

std::optional<QString> BackupStationPairing::homeFolderProblem(const QString &home,
                                                               const QString &displayName) {
    if (holdsQuoteOrBreak(home) || holdsControlCharacter(home))
        return QStringLiteral("the home folder on ") + displayName +
               QStringLiteral(
                   " can't hold the receive helper: its path contains quotes, \\ or control characters");
    return std::nullopt;
}

QString BackupStationPairing::restrictedLine(const QString &helperPath, const QString &stationName,
                                             const QString &folder, const QString &keyBody) {
    return QStringLiteral("command=\"/bin/sh '") + helperPath + QStringLiteral("' '") + stationName +
           QStringLiteral("' '") + folder + QStringLiteral("'\",restrict ") + keyBody + QLatin1Char(' ') +
           kMarker + stationName;
}

std::optional<QString> BackupStationPairing::updatedAuthorizedKeys(const QString &existing,
                                                                   const QString &line, const QString &key,
                                                                   const QStringList &alsoReplacing) {
    QStringList lines = keyLines(existing);
    const QList<qsizetype> ours = stationLines(lines, line, key, alsoReplacing);
    if (ours.size() == 1 && lines.at(ours.first()) == line)
        return std::nullopt;
    const qsizetype insertAt = ours.isEmpty() ? lines.size() : ours.first();
    for (auto it = ours.crbegin(); it != ours.crend(); ++it)
        lines.removeAt(*it);
    lines.insert(insertAt, line);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QList<BackupStationPairing::Namesake> BackupStationPairing::namesakesIn(const QString &authorizedKeys,
                                                                        const QString &stationName,
                                                                        const QString &key) {
    const QString body = SSHKey::keyBody(key);
    QList<Namesake> found;
    for (const QString &line : keyLines(authorizedKeys)) {
        const std::optional<QString> name = markedName(line);
        if (!name || name->compare(stationName, Qt::CaseInsensitive) != 0 || SSHKey::keyBody(line) == body)
            continue;
        found << Namesake{*name, folderOfLine(line), std::nullopt, QString(), line};
    }
    return found;
}

QString BackupStationPairing::namesakeText(const QList<Namesake> &namesakes, const QString &displayName) {
    QStringList parts;
    for (const Namesake &namesake : namesakes) {
        QString part = QStringLiteral("“") + namesake.stationName + QStringLiteral("”");
        if (namesake.lastCheckIn) {
            part += QStringLiteral(" (last check-in ") +
                    QLocale().toString(namesake.lastCheckIn->toLocalTime(), QLocale::ShortFormat);
            if (!namesake.host.isEmpty())
                part += QStringLiteral(", from ") + namesake.host;
            part += QLatin1Char(')');
        } else {
            part += QStringLiteral(" (no check-in yet)");
        }
        parts << part;
    }
    return QStringLiteral("another station already sends to ") + displayName + QStringLiteral(" as ") +
           parts.join(QStringLiteral(" and as ")) + QStringLiteral(" with a key of its own");
}

QStringList BackupStationPairing::ownNamesIn(const QString &authorizedKeys, const QString &key) {
    const QString body = SSHKey::keyBody(key);
    if (body.isEmpty())
        return {};
    QStringList own;
    QStringList others;
    for (const QString &line : keyLines(authorizedKeys)) {
        const std::optional<QString> name = markedName(line);
        if (!name || name->isEmpty())
            continue;
        (SSHKey::keyBody(line) == body ? own : others) << *name;
    }
    own.removeDuplicates();
    own.removeIf([&others](const QString &name) { return others.contains(name, Qt::CaseInsensitive); });
    return own;
}

void BackupStationPairing::removeFormerRecords(PairingFiles &files, const BackupStationTarget &target,
                                               const QString &stationKey, const KeyChange &change) {
    const QString body = SSHKey::keyBody(stationKey);
    if (change.line.isEmpty() || body.isEmpty())
        return;
    const QString label =
        QStringLiteral("pair ") + esc(target.user) + QLatin1Char('@') + esc(target.displayName);
    QStringList former;
    for (const QString &line : change.replaced) {
        const std::optional<QString> name = markedName(line);
        if (SSHKey::keyBody(line) == body && name && *name != target.stationName)
            former << line;
    }
    if (former.isEmpty())
        return;
    try {
        // Read again: a station that paired under an old name since then has its record there now.
        const QString keys = files.readText(change.authorizedKeys);
        const QStringList own =
            ownNamesIn(keys + QLatin1Char('\n') + former.join(QLatin1Char('\n')), stationKey);
        for (const QString &line : std::as_const(former)) {
            const QString name = *markedName(line);
            const std::optional<QString> path = checkInPath(folderOfLine(line), name);
            if (!path)
                continue;
            if (!own.contains(name)) {
                Log::shared().info(kPairingCategory,
                                   label + QStringLiteral(": the check-in record of the earlier name ") +
                                       esc(name) + QStringLiteral(" kept — another station goes by it"));
                continue;
            }
            if (files.entryKind(*path) != PairingFiles::EntryKind::other)
                continue;
            if (!PushCheckIn::decode(files.readSmallText(*path, kLargestCheckIn).toUtf8())) {
                Log::shared().info(kPairingCategory, label + QStringLiteral(": ") + esc(*path) +
                                                         QStringLiteral(" kept — it is no check-in record"));
                continue;
            }
            files.removeFile(*path);
            Log::shared().info(
                kPairingCategory,
                label + QStringLiteral(": this station's check-in record under its earlier name ") +
                    esc(name) + QStringLiteral(" removed (") + esc(*path) + QLatin1Char(')'));
        }
    } catch (const std::exception &error) {
        Log::shared().error(
            kPairingCategory,
            label + QStringLiteral(": couldn’t remove the check-in record of this station's earlier name: ") +
                esc(QString::fromUtf8(error.what())));
    } catch (...) {
        Log::shared().error(
            kPairingCategory,
            label + QStringLiteral(": couldn’t remove the check-in record of this station's earlier name"));
    }
}

QString BackupStationPairing::lockPath(const QString &home) {
    return withoutOneTrailingSlash(home) +
           QStringLiteral("/Library/Application Support/Kestrune/pairing.lock");
}

QString BackupStationPairing::pair(PairingFiles &files, const BackupStationTarget &target,
                                   const QString &stationKey, const QString &helper, KeyChange *change,
                                   const PairingLock::Rules &lockRules,
                                   const NamesakeConfirmation &replaceNamesakes,
                                   const KnownMountPoints::Sources &mounts,
                                   const NewFolderConfirmation &makeNewFolder) {
    const QString label = esc(target.user) + QLatin1Char('@') + esc(target.displayName);
    const auto log = [&label](const QString &text) {
        Log::shared().info(kPairingCategory, QStringLiteral("pair ") + label + QStringLiteral(": ") + text);
    };

    if (const auto problem = nameAndFolderProblem(target.stationName, target.remoteRoot))
        throw PairError(*problem);

    const QString home = withoutOneTrailingSlash(files.homeDirectory());
    // The helper's path goes into the quotes of the restricted line, where these would break out.
    if (const auto problem = homeFolderProblem(home, target.displayName))
        throw PairError(*problem);
    // Nothing is made, here or above it, in a folder where a disk belongs while that disk is away, nor
    // where the folder's recorded disk is away; on the system disk, nothing new without the person's word.
    PairFolderDisk::checkBeforeMaking(files, withoutOneTrailingSlash(target.remoteRoot), target.displayName,
                                      mounts, makeNewFolder, log);

    const QString sshFolder = home + QStringLiteral("/.ssh");
    const bool createdSSHFolder = ensureFolder(files, sshFolder, kPrivateFolder);
    if (createdSSHFolder)
        log(QStringLiteral("created ") + esc(sshFolder));

    QString folder = home;
    for (const QString &part :
         {QStringLiteral("Library"), QStringLiteral("Application Support"), QStringLiteral("Kestrune")}) {
        folder += QLatin1Char('/') + part;
        if (ensureFolder(files, folder))
            log(QStringLiteral("created ") + esc(folder));
    }

    const QString authorizedKeys = sshFolder + QStringLiteral("/authorized_keys");
    struct Keys {
        PairingFiles::EntryKind kind = PairingFiles::EntryKind::missing;
        QString text;
    };
    const auto readKeys = [&]() {
        Keys keys;
        try {
            keys.kind = files.entryKind(authorizedKeys);
        } catch (...) {
            // A file that may exist but cannot be seen must not be replaced by one without its keys.
            throw PairError(sshFolder + QStringLiteral(" on ") + target.displayName +
                            QStringLiteral(" can't be listed, so authorized_keys was left alone"));
        }
        if (keys.kind == PairingFiles::EntryKind::other)
            keys.text = files.readText(authorizedKeys);
        return keys;
    };

    // Another station under this name loses its key only on the person's word, asked while no lock
    // is held (other stations' pairings go on meanwhile); after a yes the file is read again, and a
    // namesake that came in since is asked about too.
    std::optional<PairingLock> lock;
    Keys keys;
    QStringList approved;
    for (int asked = 0;; ++asked) {
        lock.emplace(files, lockPath(home), target.displayName, target.stationName, lockRules);
        keys = readKeys();
        QList<Namesake> unasked;
        for (const Namesake &namesake : namesakesIn(keys.text, target.stationName, stationKey)) {
            if (!approved.contains(namesake.line))
                unasked << namesake;
        }
        if (unasked.isEmpty())
            break;
        for (Namesake &namesake : unasked)
            readLastCheckIn(files, namesake);
        lock.reset();
        const QString text = namesakeText(unasked, target.displayName);
        log(QStringLiteral("the name is taken: ") + esc(text));
        if (asked >= 2 || !replaceNamesakes || !replaceNamesakes(unasked))
            throw PairError(text + QStringLiteral(" — choose another name for this station"));
        log(QStringLiteral("replacing the other station's key, as agreed"));
        for (const Namesake &namesake : std::as_const(unasked))
            approved << namesake.line;
    }

    const QString helperPath = folder + QStringLiteral("/receive-push");
    files.writeText(helperPath, helper);
    log(QStringLiteral("receive-push helper written to ") + esc(helperPath));

    const QString stationFolder = prepareStationFolder(files, target, folder, log);

    const QString existing = keys.text;
    const PairingFiles::EntryKind keysKind = keys.kind;
    // The server's default modes may leave the folder and the keys readable to others, and a folder
    // made by an earlier pairing (or by a person) may have kept them: every pairing makes both private,
    // before the station's line goes in. A pairing that cannot is no pairing.
    QList<std::pair<QString, unsigned>> modes{{sshFolder, kPrivateFolder}};
    if (keysKind == PairingFiles::EntryKind::other)
        modes.append({authorizedKeys, kPrivateFile});
    try {
        files.setModes(modes);
    } catch (const std::exception &error) {
        throw PairError(QStringLiteral("couldn’t make ~/.ssh on ") + target.displayName +
                        QStringLiteral(" private: ") + QString::fromUtf8(error.what()));
    }
    const QString line =
        restrictedLine(helperPath, target.stationName, stationFolder, SSHKey::keyBody(stationKey));
    if (change)
        *change = KeyChange{authorizedKeys, QString(), {}};
    if (const auto updated = updatedAuthorizedKeys(existing, line, stationKey, approved)) {
        const QStringList before = keyLines(existing);
        QStringList replaced;
        for (const qsizetype at : stationLines(before, line, stationKey, approved))
            replaced << before.at(at);
        // A new file, private from its first byte: the keys are never readable by others.
        files.writeTextWithMode(authorizedKeys, *updated, kPrivateFile);
        if (change)
            *change = KeyChange{authorizedKeys, line, replaced};
        log(QStringLiteral("station key added to authorized_keys, restricted to receive-push and ") +
            esc(stationFolder));
        // Whoever changes the file without taking turns (a person, another program) may have written
        // over the line just now; a pairing whose line is not there is no pairing.
        if (!keyLines(files.readText(authorizedKeys)).contains(line))
            throw PairError(QStringLiteral("authorized_keys on ") + target.displayName +
                            QStringLiteral(" was changed by someone else while this station was added, and "
                                           "its line is gone — pair again"));
    } else {
        log(QStringLiteral("station key already in authorized_keys"));
    }
    lock->release();

    const QString body = SSHKey::keyBody(stationKey);
    for (const QString &existingLine : existing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (SSHKey::keyBody(existingLine) == body && !existingLine.contains(kMarker)) {
            Log::shared().error(kPairingCategory,
                                QStringLiteral("pair ") + label +
                                    QStringLiteral(": this key is ALSO in authorized_keys without the "
                                                   "Kestrune restriction — ssh may use that line instead"));
            break;
        }
    }
    return helperPath;
}

void BackupStationPairing::takeBackKey(PairingFiles &files, const BackupStationTarget &target,
                                       const KeyChange &change, const PairingLock::Rules &lockRules) {
    if (change.line.isEmpty())
        return;
    const QString home = withoutOneTrailingSlash(files.homeDirectory());
    PairingLock lock(files, lockPath(home), target.displayName, target.stationName, lockRules);
    if (!removeLine(files, change))
        return;
    Log::shared().info(kPairingCategory,
                       QStringLiteral("pair ") + esc(target.user) + QLatin1Char('@') +
                           esc(target.displayName) +
                           QStringLiteral(": the station's line taken out of authorized_keys "
                                          "again; every other line kept"));
}

void BackupStationPairing::verifyKeyLogin(const SSHBackupStationLink &link) {
    const BackupStationTarget &target = link.target();
    const auto result = link.ping();
    if (!result)
        throw PairError(
            target.displayName +
            QStringLiteral(" lets this station's key in WITHOUT the Kestrune restriction (an older line "
                           "in ~/.ssh/authorized_keys there). Remove that line, then pair again."));
    using Kind = SSHStation::LoginResult::Kind;
    switch (result->kind()) {
    case Kind::ok: {
        Log::shared().info(kPairingCategory, QStringLiteral("pair ") + esc(target.displayName) +
                                                 QStringLiteral(": key login through receive-push works"));
        // The receive tool's first look at the station folder records the disk that holds it: now,
        // while this pairing has just seen the folder there.
        SSHBackupStationLink looking = link;
        try {
            looking.listFiles(QString());
        } catch (const LinkError &error) {
            throw PairError(error.message());
        }
        return;
    }
    case Kind::unreachable:
        throw PairError(target.displayName + QStringLiteral(" not reachable (") + result->payload() +
                        QLatin1Char(')'));
    case Kind::keyNotAccepted:
        throw PairError(target.displayName +
                        QStringLiteral(" didn’t accept the key just installed (is SSH login allowed for ") +
                        target.user + QStringLiteral("?)"));
    case Kind::hostKeyChanged:
        throw PairError(QStringLiteral("NOT THE SAME COMPUTER: a different machine answers to ") +
                        target.host);
    case Kind::hostKeyRevoked:
        throw PairError(RemoteStationTexts::hostKeyRevokedText(target.host));
    case Kind::other:
        throw PairError(QStringLiteral("key login failed: ") + result->payload());
    }
}
