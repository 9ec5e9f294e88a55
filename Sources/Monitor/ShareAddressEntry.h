#pragma once

#include <QString>

#include <optional>

// A share's address as a person types it: "smb://server[:port]/share[/folder…]" or
// "server/share[/folder…]", with an optional "user@" before the server. It becomes the address the
// share is mounted with; the folders after the share are where choosing a folder starts.
namespace ShareAddressEntry {

struct Entry {
    // "smb://[user@]server[:port]/share", encoded as the share's stored address is.
    QString shareURL;
    // The folders below the share that were typed, "/"-separated; empty for the share itself.
    QString folder;
};

struct Reading {
    std::optional<Entry> entry;
    // Why the text is no share address; empty when it is one.
    QString problem;
};

Reading read(const QString &text);

} // namespace ShareAddressEntry
