#pragma once

#include "Platform/OperationResult.h"

#include <QVariantMap>

// Where a user-defaults domain keeps its stored dictionary.
class DefaultsStorage {
public:
    struct LoadResult {
        bool ok = true;
        QVariantMap values;
        // Why loading failed; the domain then starts empty.
        QString errorText;
    };

    virtual ~DefaultsStorage() = default;
    virtual LoadResult load() = 0;
    virtual OperationResult save(const QVariantMap &values) = 0;
    // Forgets the whole stored dictionary (deletes the file).
    virtual OperationResult erase() = 0;
};
