#pragma once

#include <QString>

#include <optional>

// The application's own URLs, read as text: the scheme and the host are compared exactly as
// written (letter case included), never through a parser that lower-cases them.
namespace RunURL {

inline const QString scheme = QStringLiteral("kestrune");
inline const QString runHost = QStringLiteral("run");
// What the daily job opens.
inline const QString scheduleURL = QStringLiteral("kestrune://run?trigger=schedule");
// Longer texts are not URLs of ours.
inline constexpr qsizetype maximumLength = 2048;

// Whether the text parses as a URL at all (a scheme and nothing a strict parser refuses).
bool isURL(const QString &text);
// The text before the first ":" (empty when there is none).
QString schemeOf(const QString &text);
// The host of "scheme://[user@]host[:port]…", as written; empty without an authority.
QString hostOf(const QString &text);
// A "kestrune://run…" URL (scheme and host exact), within the length limit and free of control and
// format characters and of line and paragraph separators.
bool isRunURL(const QString &text);
// The percent-decoded value of the first query item with the name; nothing when there is no
// query, no such item, or the item has no "=".
std::optional<QString> queryValue(const QString &text, const QString &name);
// The trigger text of a run URL: the first "trigger" item's value, "manual" without one.
QString triggerText(const QString &text);

} // namespace RunURL
