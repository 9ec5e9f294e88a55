#pragma once

#include <QSet>
#include <QString>

#include <optional>

// What the error text of a send (rsync's and the receive helper's lines, in the C locale the receive
// helper gives rsync) says of the files sent into a folder below the station folder.
namespace ReceiveHelperLines {

// Another file had their name when they arrived, and the helper kept that one aside.
QSet<QString> keptAsideBelow(const QString &errorText, const QString &into);
// Another station's transfer had placed a photo under their name: the helper archived these beside
// it, in the station's own folder, and left that photo in place.
QSet<QString> archivedBesideBelow(const QString &errorText, const QString &into);
// The archive held their very bytes under their name already: the helper stored nothing again.
QSet<QString> alreadyHeldBelow(const QString &errorText, const QString &into);

// What the receive helper said of the station folder's record of which station placed which photo (damaged
// and begun anew, unreadable, or full), from "the record" on; nothing when it said nothing of it.
std::optional<QString> recordWords(const QString &errorText);

// Takes out of the error text what the receive told, once it had placed everything, of what stands under
// the names of the files that arrived: the lines of a named listing of those names. Nothing when it told
// nothing, or not all of it (its lines, if any, are taken out all the same).
std::optional<QString> takeArrivedListing(QString &errorText);

// The Backup Station's rsync ran out of room (ENOSPC).
bool isDiskFullText(const QString &rsyncError);

} // namespace ReceiveHelperLines
