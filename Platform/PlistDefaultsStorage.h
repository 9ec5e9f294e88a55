#pragma once

#include "Platform/DefaultsStorage.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <optional>

// A user-defaults domain kept as an XML property list at
// $HOME/Library/Preferences/<domain>.plist, written atomically and privately (0600).
class PlistDefaultsStorage : public DefaultsStorage {
public:
    explicit PlistDefaultsStorage(const QString &domain);

    // $HOME/Library/Preferences/<domain>.plist
    static QString pathForDomain(const QString &domain);

    QString path() const { return path_; }

    // A file that cannot be read or parsed is renamed aside ("<domain>.plist.unreadable-<stamp>")
    // and reported as an error; a missing file is an empty domain.
    LoadResult load() override;
    OperationResult save(const QVariantMap &values) override;
    OperationResult erase() override;

    // The property-list encoding, shared with code that reads or writes other plist files.
    static QByteArray toXml(const QVariantMap &values);
    static std::optional<QVariantMap> fromData(const QByteArray &data);

private:
    mutable QMutex mutex_;
    QString domain_;
    QString path_;
    // Set when an unreadable file could not be moved aside: we then refuse to overwrite it.
    bool blocked_ = false;
};
