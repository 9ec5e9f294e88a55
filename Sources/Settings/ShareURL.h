#pragma once

#include <QString>

#include <optional>

// Reading a share URL's text ("smb://user@Name._smb._tcp.local/Share") without QUrl, which
// lower-cases and rejects the service names that appear as hosts.
namespace ShareURL {
// The host as written (without user info, port or IPv6 brackets); absent when the URL has none.
std::optional<QString> rawHost(const QString &url);
// The host with its percent-escapes decoded; absent when there is no host or an escape is broken
// or does not decode to UTF-8.
std::optional<QString> decodedHost(const QString &url);
// Strict percent-decoding: absent on a malformed escape or invalid UTF-8.
std::optional<QString> percentDecoded(const QString &text);
} // namespace ShareURL
