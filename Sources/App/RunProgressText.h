#pragma once

#include "Records/ETAEstimator.h"
#include "Records/TransferProgress.h"
#include "Settings/SlotID.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

class ArchiveSettings;

// The running sources' progress in one line, in the sources' order; nothing while none has any.
class RunProgressText {
public:
    static std::optional<QString> of(const ArchiveSettings &settings,
                                     const QHash<SlotID, TransferProgress> &progress, const ETAEstimator &eta,
                                     const QDateTime &now);
};
