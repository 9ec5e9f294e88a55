#pragma once

#include "RemoteStation/LocalSendFile.h"
#include "RemoteStation/RemoteFileInfo.h"

#include <QList>
#include <QString>

// What a send run's log lines say of its files: the counts, and why a file sent is not confirmed on
// the Backup Station and so stays here.
namespace SendRunWords {

// "<count> <word>", the word with an "s" unless the count is 1.
QString plural(qint64 count, const QString &word);

// "<rel> (<why>)" for the first few, then "and <n> more". Why: rsync's own line about the file, else
// what the listing after the send shows of it.
QString unconfirmedNames(const QList<LocalSendFile> &files, const StationListing &after,
                         const QString &rsyncError, bool rsyncSucceeded);

} // namespace SendRunWords
