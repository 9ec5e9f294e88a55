#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The copies of the application that the desktop knows as handlers of the "kestrune" URL scheme:
// desktop entries whose MimeType lists x-scheme-handler/kestrune. This copy installs its own entry
// (~/.local/share/applications/kestrune.desktop) the first time it starts.
namespace SchemeRegistration {

inline const QString mimeType = QStringLiteral("x-scheme-handler/kestrune");
inline const QString entryName = QStringLiteral("kestrune.desktop");

// $XDG_DATA_HOME/applications, else ~/.local/share/applications.
QString userApplicationsFolder();
// The user's folder first, then those of $XDG_DATA_DIRS (/usr/local/share and /usr/share when unset).
QStringList applicationsFolders();

// The entry text for a copy at the program path: the packaged entry with its Exec= pointing there.
QString entryText(const QString &program);
// Writes this copy's entry when the user has none of that name; returns whether one was written.
bool installIfMissing(const QString &program, const QString &folder = userApplicationsFolder());

// The program paths of every registered handler, in folder order, each once, resolved to absolute
// paths where the entry names a bare program.
QStringList registeredPrograms(const QStringList &folders = applicationsFolders());
// The program an entry's text runs when it handles the scheme; none otherwise.
std::optional<QString> handlerProgram(const QString &entryText);

} // namespace SchemeRegistration
