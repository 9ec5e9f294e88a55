#pragma once

#include "Copy/DryRunVerdict.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// One file seen by a dry run, with what a real run would do with it.
struct DryRunEntry {
    // Path below the source folder, components joined by "/".
    QString rel;
    qint64 size = 0;
    QDateTime modified;
    DryRunVerdict verdict = DryRunVerdict::unchanged;
    // Copied again and kept because its archive copy no longer holds its bytes.
    bool archiveCopyDiffers = false;
};
