// The Backup Station's authorized_keys as pairing finds it there: the station's restricted line put
// in, the account's other keys kept, and a second pairing changing nothing. Pairing's log lines must
// stay one line each.
#include "FuzzCheck.h"
#include "FuzzLogLines.h"

#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/PairError.h"
#include "RemoteStation/PairingFiles.h"
#include "SSH/SSHKey.h"

#include <QHash>
#include <QSet>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

// Set in LLVMFuzzerInitialize, before the first input, and kept for the whole run, so messages
// pile up across calls until requireOneLineEach() clears them.
std::shared_ptr<FuzzLogLines> logLines;

const QString kKey = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIStation Kestrune station on Cam A");
const QString kKeysPath = QStringLiteral("/Users/anna/.ssh/authorized_keys");

// The Backup Station's account in memory: a home with ~/.ssh, a backup folder, and the files written.
class MemoryStation : public PairingFiles {
public:
    QSet<QString> folders{QStringLiteral("/"),           QStringLiteral("/Users"),
                          QStringLiteral("/Users/anna"), QStringLiteral("/Users/anna/.ssh"),
                          QStringLiteral("/srv"),        QStringLiteral("/srv/Backups")};
    QHash<QString, QString> files;
    // Counts writes to kKeysPath that go through writeText(), with or without a mode. The checks
    // below read 0 as "left alone" and 1 as "rewritten once"; createExclusively() does not add to
    // it.
    int keyWrites = 0;

    QString homeDirectory() override { return QStringLiteral("/Users/anna"); }
    std::optional<bool> isDirectory(const QString &path) override {
        if (folders.contains(path))
            return true;
        if (files.contains(path))
            return false;
        // No value means nothing stands at the path, which entryKind() reports as missing; false
        // is kept for a path that holds a file.
        return std::nullopt;
    }
    EntryKind entryKind(const QString &path) override {
        const auto kind = isDirectory(path);
        return !kind ? EntryKind::missing : *kind ? EntryKind::folder : EntryKind::other;
    }
    QString readText(const QString &path) override {
        const auto it = files.constFind(path);
        if (it == files.constEnd())
            throw std::runtime_error("no such file");
        return *it;
    }
    void writeText(const QString &path, const QString &contents) override {
        if (path == kKeysPath)
            ++keyWrites;
        files.insert(path, contents);
    }
    void writeTextWithMode(const QString &path, const QString &contents, unsigned) override {
        // Goes through writeText() so that a key file written with a mode is counted too; the mode
        // itself is dropped.
        writeText(path, contents);
    }
    void createDirectory(const QString &path) override { folders.insert(path); }
    void createDirectoryWithMode(const QString &path, unsigned) override { createDirectory(path); }
    bool createExclusively(const QString &path, const QString &contents) override {
        // A folder under the name blocks the creation just as a file does, and whatever is there
        // stays untouched.
        if (files.contains(path) || folders.contains(path))
            return false;
        files.insert(path, contents);
        return true;
    }
    void removeFile(const QString &path) override { files.remove(path); }
    void setModes(const QList<std::pair<QString, unsigned>> &) override {}
    // The backup folder holds the archive: the station folder is never made new in an empty folder.
    bool holdsEntries(const QString &) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    logLines = FuzzLogLines::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The SFTP reader refuses text that is no UTF-8, so pairing only ever sees text.
    const QString existing = QString::fromUtf8(FuzzCheck::bytes(data, size));
    const BackupStationTarget target{
        QStringLiteral("anna"),   QStringLiteral("backup.local"),       std::nullopt,
        QStringLiteral("Backup"), QStringLiteral("/srv/Backups/Cam A"), QStringLiteral("Cam A")};
    // Worked out from the text before any pairing, so it serves as the expected answer for both
    // the declined and the agreed run.
    const QList<BackupStationPairing::Namesake> namesakes =
        BackupStationPairing::namesakesIn(existing, target.stationName, kKey);

    // Another station under this name, letter case aside, keeps its line unless the person agrees.
    {
        MemoryStation declined;
        declined.files.insert(kKeysPath, existing);
        bool asked = false;
        try {
            // The callback refuses every namesake. The call may therefore return only if there was
            // none, or throw PairError after asking; any other exception leaves this function and
            // stops the run.
            BackupStationPairing::pair(declined, target, kKey, QStringLiteral("#!/bin/sh\n"), nullptr, {},
                                       [&asked](const QList<BackupStationPairing::Namesake> &) {
                                           asked = true;
                                           return false;
                                       });
            FuzzCheck::require(namesakes.isEmpty(), "a taken name is asked about");
        } catch (const PairError &) {
            FuzzCheck::require(asked && !namesakes.isEmpty(), "only a taken name ends the pairing");
            FuzzCheck::require(declined.keyWrites == 0, "a declined name leaves authorized_keys as it was");
        }
    }

    // A fresh station with the same starting text, so nothing the declined run did can reach the
    // agreed one.
    MemoryStation station;
    station.files.insert(kKeysPath, existing);
    const QString helperPath = BackupStationPairing::pair(
        station, target, kKey, QStringLiteral("#!/bin/sh\n"), nullptr, {}, [](const auto &) { return true; });
    // Rebuilt from the helper path that pairing returned, so it can be compared with whole lines
    // of the file.
    const QString line = BackupStationPairing::restrictedLine(helperPath, target.stationName,
                                                              target.remoteRoot, SSHKey::keyBody(kKey));
    const QString written = station.files.value(kKeysPath);
    // Without a write the text is still the input, which may lack a final newline.
    FuzzCheck::require(written.endsWith(QLatin1Char('\n')) || station.keyWrites == 0,
                       "a written authorized_keys ends its last line");
    const QStringList lines = written.split(QLatin1Char('\n'));
    FuzzCheck::require(lines.count(line) >= 1, "the station's line is in authorized_keys");
    // An input that needed no write may already hold the line more than once, so exactly one is
    // required only after a write.
    if (station.keyWrites == 1)
        FuzzCheck::require(lines.count(line) == 1, "a written authorized_keys has the station's line once");

    // Lines that neither hold this key nor any station's mark are the account's own: all kept, in order.
    const QString body = SSHKey::keyBody(kKey);
    // The same filter runs over the text before and after. Empty lines are dropped because
    // splitting "a\n" gives "a" and "", so an added final newline would otherwise look like a
    // change. Comparing the lists also catches a reordered or doubled line.
    const auto foreign = [&body](const QStringList &from) {
        QStringList kept;
        for (const QString &each : from) {
            if (!each.isEmpty() && !each.contains(body) && !each.contains(QLatin1String("kestrune-station:")))
                kept << each;
        }
        return kept;
    };
    FuzzCheck::require(foreign(lines) == foreign(existing.split(QLatin1Char('\n'))),
                       "pairing keeps the account's other keys");
    for (const BackupStationPairing::Namesake &namesake : namesakes)
        FuzzCheck::require(!lines.contains(namesake.line), "an agreed namesake's line is replaced");

    const int writes = station.keyWrites;
    // Runs on the station as the first pairing left it, this time without passing a callback for
    // namesakes.
    BackupStationPairing::pair(station, target, kKey, QStringLiteral("#!/bin/sh\n"));
    FuzzCheck::require(station.keyWrites == writes, "pairing again changes nothing");
    FuzzCheck::require(
        !BackupStationPairing::updatedAuthorizedKeys(station.files.value(kKeysPath), line, kKey),
        "the written keys need no further update");
    // Comes last so that it covers the messages of every pairing above, the declined one included,
    // and leaves the list empty for the next input.
    logLines->requireOneLineEach();
    return 0;
}
