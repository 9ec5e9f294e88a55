/*
 * Turns one entry of a remote listing into the texts and the symbol name shown for it. A package
 * is also flagged as a folder, so kindText() and symbolName() must test for the package first.
 */
#include "SSH/RemoteRow.h"

#include "Records/ByteCountText.h"
#include "Records/TimeTexts.h"

#include <QLocale>
#include <QTimeZone>

// "a.tar.gz" gives "gz" and "name." gives an empty text. The position is -1 without a point and 0
// for a leading one, so one test covers both.
QString RemoteRow::extensionOf(const QString &name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading point makes a hidden name, not an extension.
    if (dot <= 0)
        return QString();
    return name.mid(dot + 1);
}

// Entries are in lower case and the set compares exactly, so callers lower the extension before
// looking it up.
const QSet<QString> &RemoteRow::packageExtensions() {
    static const QSet<QString> extensions{
        QStringLiteral("app"),       QStringLiteral("quorjob"),     QStringLiteral("workflow"),
        QStringLiteral("bundle"),    QStringLiteral("pkg"),         QStringLiteral("photoslibrary"),
        QStringLiteral("xcodeproj"), QStringLiteral("xcworkspace"), QStringLiteral("framework"),
        QStringLiteral("plugin"),    QStringLiteral("rtfd"),        QStringLiteral("key"),
        QStringLiteral("pages"),     QStringLiteral("numbers"),     QStringLiteral("logicx"),
        QStringLiteral("fcpbundle"), QStringLiteral("lrdata"),      QStringLiteral("lrlibrary"),
    };
    return extensions;
}

// A valid date standing for "no date". rowsFor() stores it and dateText() compares with it, so
// both must use this one function.
QDateTime RemoteRow::distantPast() {
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

QString RemoteRow::kindText() const {
    const QString extension = extensionOf(name);
    if (isPackage)
        return extension.toUpper() + QStringLiteral(" package");
    if (isFolder)
        return QStringLiteral("Folder");
    if (extension.isEmpty())
        return QStringLiteral("Document");
    return extension.toUpper() + QStringLiteral(" file");
}

QString RemoteRow::dateText() const {
    if (!modified.isValid() || modified == distantPast())
        return QStringLiteral("--");
    return TimeTexts::shortDateTimeText(modified);
}

QString RemoteRow::sizeText() const {
    if (isFolder)
        return QStringLiteral("--");
    return ByteCountText::fileSize(size);
}

QString RemoteRow::symbolName() const {
    if (isPackage)
        return QStringLiteral("shippingbox");
    if (isFolder)
        return QStringLiteral("folder");
    return QStringLiteral("doc");
}
