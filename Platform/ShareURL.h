#pragma once

#include <QString>

#include <optional>

// Reading a share URL's text ("smb://user@Name._smb._tcp.local/Share") without QUrl, which
// lower-cases and rejects the service names that appear as hosts. Everything here compares and
// cuts text; nothing is normalised.
namespace ShareURL {
// Where the authority starts: just after the first "://"; -1 when there is none.
qsizetype authorityStart(const QString &url);
// The authority as written: after the first "://", up to the path, query or fragment; absent
// when the text has no "://".
std::optional<QString> authority(const QString &url);
// The user information of an authority ("me:pw" in "me:pw@nas"): the text before its last "@";
// absent when there is no "@".
std::optional<QString> userInfo(const QString &authority);
// The authority without its user information: host and port as written.
QString hostAndPort(const QString &authority);
// The port digits as written ("8445" in "smb://nas:8445/x"); absent when there is no port or it is
// empty ("host:" means the default port). Not checked to be a number.
std::optional<QString> portText(const QString &url);
// The host as written (without user info, port or IPv6 brackets); absent when the URL has none.
std::optional<QString> rawHost(const QString &url);
// The host with its percent-escapes decoded; absent when there is no host or an escape is broken
// or does not decode to UTF-8.
std::optional<QString> decodedHost(const QString &url);
// The Bonjour service name of a share announced on the local network ("Capture-1" in
// "smb://Capture-1._smb._tcp.local/Share"), lower-cased; absent for any other host.
std::optional<QString> stationName(const QString &url);
// Strict percent-decoding: absent on a malformed escape or invalid UTF-8.
std::optional<QString> percentDecoded(const QString &text);
} // namespace ShareURL
