#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The file list that one send hands to rsync, in the private temporary folder as
// "kestrune-send-<UUID>.txt". The send holds a lock on it for as long as it exists, so that a later
// send can tell a list still in use (by this or another copy of the program) from one that a killed
// send left behind.
class SendListFile {
public:
    SendListFile() = default;
    ~SendListFile();
    SendListFile(const SendListFile &) = delete;
    SendListFile &operator=(const SendListFile &) = delete;

    // Creates the file with the contents and locks it; the reason when it could not.
    std::optional<QString> write(const QByteArray &contents);
    // Empty until written.
    const QString &path() const { return path_; }
    // Removes the file and lets its lock go; safe to call more than once.
    void remove();

    // Whether the name is exactly one a send gives its list (upper-case UUID).
    static bool isListName(const QByteArray &name);
    // Removes, from the folder, the lists of earlier sends that no send holds any more: names of the
    // exact form only, regular files of this account only, never through a link. Returns how many went.
    static int removeStale(const QString &folder);

private:
    QString path_;
    int fd_ = -1;
};
