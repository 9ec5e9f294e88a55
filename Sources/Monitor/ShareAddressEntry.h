#pragma once

#include "Platform/GvfsShareFolder.h"

#include <QString>

#include <optional>

// A share's address as a person types it: "smb://server[:port]/share[/folder…]" or
// "server/share[/folder…]", with an optional "user@" before the server. It becomes the address the
// share is mounted with; the folders after the share are where choosing a folder starts. Read as
// strictly as the share folders GVfs names (GvfsShareFolder): the same rule for the server and the
// share, applied to what the escapes decode to. Control and format characters, typed or escaped, and
// escapes that are none ("%zz") are refused; an international server name is read in its ASCII form.
namespace ShareAddressEntry {

// Longer addresses are refused rather than logged and handed on whole.
constexpr qsizetype maxLength = 1024;

struct Entry {
    // The server (an international name in its ASCII form), port, share and login name read, each decoded.
    GvfsShareFolder::Share share;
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
