#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>

// What rsync's comparison by content (SSHStation::rsyncCompare) said of the files it was given: which
// hold on the station the very bytes of their archive copies, and which do not. A file it named
// neither way was not compared, and counts as neither.
class ContentCheck {
public:
    enum class Verdict { same, differs, unknown };

    // One line of the comparison's output; lines about anything but a regular file are passed over.
    void feed(const QString &line);
    Verdict verdictOf(const QString &rel) const;

    // A name as rsync prints it, back to its bytes: each "\#ooo" stands for the byte of that octal
    // value (rsync writes a backslash before "#ooo" so too, so nothing else reads as one).
    static QByteArray unescapedName(QByteArrayView printed);

private:
    QSet<QByteArray> same_;
    QSet<QByteArray> differing_;
};
