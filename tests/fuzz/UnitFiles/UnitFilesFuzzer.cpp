// Desktop entries and systemd units as read back from disk: other packages' entries in the
// applications folders, and unit and autostart files that the user may have edited. Every reading
// of them, and the quoting of a program and its arguments, which must come back word for word.
#include "FuzzCheck.h"

#include "Platform/DesktopEntry.h"
#include "Platform/SystemdUnit.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(FuzzCheck::bytes(data, size));

    if (const std::optional<QString> exec = DesktopEntry::value(text, QStringLiteral("Exec")))
        (void)DesktopEntry::splitExec(*exec);
    (void)DesktopEntry::splitExec(text);
    FuzzCheck::require(DesktopEntry::unescapeValue(DesktopEntry::escapeValue(text)) == text,
                       "a desktop-entry value reads back as written");

    if (const std::optional<QString> exec =
            SystemdUnit::value(text, QStringLiteral("Service"), QStringLiteral("ExecStart")))
        (void)SystemdUnit::splitCommandLine(*exec);
    (void)SystemdUnit::splitCommandLine(text);

    // The input as a program and its arguments, one per NUL-separated part.
    const QStringList words = text.split(QChar(0));
    const QString line = SystemdUnit::commandLine(words.first(), words.mid(1));
    FuzzCheck::require(SystemdUnit::splitCommandLine(line) == words,
                       "an ExecStart= line reads back as written");
    const QString unit = QStringLiteral("[Service]\nExecStart=") + line + QLatin1Char('\n');
    FuzzCheck::require(SystemdUnit::value(unit, QStringLiteral("Service"), QStringLiteral("ExecStart")) ==
                           line,
                       "the ExecStart= value stays on its line");
    return 0;
}
