#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QtGlobal>

// One row of the remote folder browser.
struct RemoteRow {
    // The entry's absolute remote path.
    QString id;
    QString name;
    bool isFolder = false;
    // A folder that the Mac shows as one document ("Pictures.app", "Library.photoslibrary").
    bool isPackage = false;
    // The distant past when the listing gives no date.
    QDateTime modified;
    qint64 size = 0;

    friend bool operator==(const RemoteRow &, const RemoteRow &) = default;

    // "APP package", "Folder", "Document", "JPG file".
    QString kindText() const;
    QString sortName() const { return name.toLower(); }
    // "--" for an undated entry, else the date and time in the locale's short forms.
    QString dateText() const;
    // "--" for a folder, else the file size.
    QString sizeText() const;
    // "shippingbox", "folder" or "doc".
    QString symbolName() const;
    // Whether a click may choose it and a double-click may open it.
    bool isOpenableFolder() const { return isFolder && !isPackage; }

    // The text after the last point of the name; empty when there is none.
    static QString extensionOf(const QString &name);
    static const QSet<QString> &packageExtensions();
    static QDateTime distantPast();
};
