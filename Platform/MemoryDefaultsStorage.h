#pragma once

#include "Platform/DefaultsStorage.h"

#include <QMutex>

// Keeps the dictionary in memory; tests can preload it, read what was saved and script failures.
class MemoryDefaultsStorage : public DefaultsStorage {
public:
    explicit MemoryDefaultsStorage(QVariantMap initial = {});

    LoadResult load() override;
    OperationResult save(const QVariantMap &values) override;
    OperationResult erase() override;

    QVariantMap contents() const;
    int saveCount() const;
    // A non-empty text makes the next loads fail with it.
    void setLoadError(const QString &text);
    // A non-empty text makes saves fail with it.
    void setSaveError(const QString &text);

private:
    mutable QMutex mutex_;
    QVariantMap values_;
    int saveCount_ = 0;
    QString loadError_;
    QString saveError_;
};
