/*
 * Writes a desktop entry for this program and finds the programs whose entries claim the URL
 * scheme. For the search, applicationsFolders() supplies the folders in order of precedence,
 * registeredPrograms() walks their entries, and handlerProgram() decides from each entry's text
 * whether it counts and what it runs. Installing is separate: entryText() fills in the template
 * and installIfMissing() saves it. The folder order must be kept, because it decides which of two
 * entries with the same name is used.
 */
#include "App/SchemeRegistration.h"

#include "DesktopEntryTemplate.h"
#include "Platform/DesktopEntry.h"
#include "Platform/XdgBaseFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// A file that cannot be opened or is over 64 KiB reads as empty text.
QString readSmallFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString SchemeRegistration::userApplicationsFolder() {
    return XdgBaseFolders::dataHome() + QStringLiteral("/applications");
}

QStringList SchemeRegistration::applicationsFolders() {
    QStringList folders{userApplicationsFolder()};
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    // Relative and empty items are skipped. Cleaning drops a trailing slash, so "/usr/share/" and
    // "/usr/share" give one folder, and removing duplicates keeps the earliest place.
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            folders << QDir::cleanPath(dir) + QStringLiteral("/applications");
    }
    folders.removeDuplicates();
    return folders;
}

QString SchemeRegistration::entryText(const QString &program) {
    QStringList lines = QString::fromUtf8(DesktopEntryTemplate::text).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.startsWith(QLatin1String("Exec=")))
            line = QStringLiteral("Exec=") + DesktopEntry::execValue(program, {}, {QStringLiteral("%u")});
    }
    return lines.join(QLatin1Char('\n'));
}

bool SchemeRegistration::installIfMissing(const QString &program, const QString &folder) {
    const QString path = folder + QLatin1Char('/') + entryName;
    const QFileInfo existing(path);
    // A dangling link counts as an existing entry and is left alone. The program must be absolute,
    // since the entry has to work from whatever folder it is launched in.
    if (existing.exists() || existing.isSymLink() || !QDir::isAbsolutePath(program))
        return false;
    if (!QDir().mkpath(folder))
        return false;
    // QSaveFile puts the entry in place only on commit(), so a failed write leaves no partial
    // entry behind.
    QSaveFile file(path);
    const QByteArray data = entryText(program).toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

std::optional<QString> SchemeRegistration::handlerProgram(const QString &text) {
    const std::optional<QString> types = DesktopEntry::value(text, QStringLiteral("MimeType"));
    // The type must be a whole item of the semicolon-separated list; a longer type that merely
    // contains it does not match.
    if (!types || !types->split(QLatin1Char(';'), Qt::SkipEmptyParts).contains(mimeType))
        return std::nullopt;
    if (DesktopEntry::value(text, QStringLiteral("Hidden")).value_or(QString()) == QLatin1String("true"))
        return std::nullopt;
    const std::optional<QString> exec = DesktopEntry::value(text, QStringLiteral("Exec"));
    if (!exec)
        return std::nullopt;
    const std::optional<QStringList> words = DesktopEntry::splitExec(*exec);
    if (!words || words->isEmpty())
        return std::nullopt;
    const QString program = words->first();
    if (QDir::isAbsolutePath(program))
        return QDir::cleanPath(program);
    // A bare name is looked up in PATH; if it is not found there, the name itself is returned, so
    // the handler still shows up in the list.
    const QString found = QStandardPaths::findExecutable(program);
    return found.isEmpty() ? program : found;
}

QStringList SchemeRegistration::registeredPrograms(const QStringList &folders) {
    QStringList programs;
    QStringList seenEntries;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        const QStringList entries = dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QString &entry : entries) {
            // An entry in an earlier folder hides the one of the same name in a later folder.
            if (seenEntries.contains(entry))
                continue;
            // Noted before the entry is examined, so a user's entry that is hidden or handles
            // other types still masks the system-wide one of that name.
            seenEntries << entry;
            if (const std::optional<QString> program = handlerProgram(readSmallFile(dir.filePath(entry)))) {
                if (!programs.contains(*program))
                    programs << *program;
            }
        }
    }
    return programs;
}
