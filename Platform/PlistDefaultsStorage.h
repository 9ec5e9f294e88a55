#pragma once

#include "Platform/DefaultsStorage.h"

#include <QMutex>
#include <QString>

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

private:
    mutable QMutex mutex_;
    QString domain_;
    QString path_;
    // Set when an unreadable file could not be moved aside: we then refuse to overwrite it.
    bool blocked_ = false;
};
