#pragma once

#include "RemoteStation/LocalSendFile.h"

#include <QList>

// The transfers that one batch of a folder's files goes in. A Backup Station disk that takes names
// differing only in letter case for one (exFAT, NTFS as some drivers mount it) merges "V/b.jpg" and
// "v/b.jpg" while rsync writes them into one arrivals folder, before the receive can hold either to
// what the station folder holds: one photo's bytes end under the other's name and the other is never
// archived nor named. So no two files whose paths such a disk would take for one, a folder on the way
// included, go in one transfer: a later transfer meets the earlier one's spelling in the station folder,
// where the receive names the clash by both paths. Without such twins the batch is one transfer.
namespace SendRounds {

// The files in transfers, each in the order given; the first transfer takes every file it can.
QList<QList<LocalSendFile>> apart(const QList<LocalSendFile> &files);

} // namespace SendRounds
