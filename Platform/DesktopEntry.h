#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Desktop entry files (".desktop", the freedesktop.org format of menu entries, autostart entries
// and URL handlers): the quoting of an Exec= line and of plain string values, so that a program
// path or argument holding blanks, quotes, "%" or backslashes arrives as the very text it is.
namespace DesktopEntry {

// A string value: backslashes doubled, line breaks, tabs and carriage returns as escapes.
QString escapeValue(const QString &text);
// The reverse of escapeValue (\s, \n, \t, \r and \\; any other escape stays as written).
QString unescapeValue(const QString &text);

// One argument of an Exec= line: quoted in double quotes whenever it holds a reserved character,
// with `"`, `` ` ``, `$` and `\` escaped inside, and every "%" doubled (it starts a field code).
QString execArgument(const QString &argument);
// The Exec= value for the program and its arguments, followed by the given field codes (e.g. "%u"),
// already escaped as a string value.
QString execValue(const QString &program, const QStringList &arguments = {},
                  const QStringList &fieldCodes = {});
// Splits the text of an Exec= key (as value() gives it) back into its words; field codes are
// dropped. Nothing when the quoting is broken.
std::optional<QStringList> splitExec(const QString &execText);

// The value of `key` in the "[Desktop Entry]" group of the file's text (unescaped); nothing when
// the key is absent.
std::optional<QString> value(const QString &fileText, const QString &key);

} // namespace DesktopEntry
