#pragma once

#include "Platform/FolderWatch.h"

#include <QString>

#include <memory>

class FolderWatcher {
public:
    virtual ~FolderWatcher() = default;
    // Null when the folder cannot be watched.
    virtual std::unique_ptr<FolderWatch> watch(const QString &folder) = 0;
};
