#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The quoting of command lines in systemd unit files (ExecStart=): every word in double quotes with
// C-style escapes, "%" written "%%" (a specifier otherwise) and "$" written "$$" (an environment
// variable otherwise), so that a path holding blanks, quotes, "%" or "$" runs as written.
namespace SystemdUnit {

QString quoteWord(const QString &word);
// The program and its arguments as one ExecStart= value.
QString commandLine(const QString &program, const QStringList &arguments);
// The words of an ExecStart= value, escapes and doubled "%" and "$" undone; nothing when the quoting
// is broken.
std::optional<QStringList> splitCommandLine(const QString &value);

// The value of `key` in the group `group` ("Service", "Timer") of a unit file's text; the last
// assignment wins, as systemd reads it for single-valued keys.
std::optional<QString> value(const QString &fileText, const QString &group, const QString &key);

} // namespace SystemdUnit
