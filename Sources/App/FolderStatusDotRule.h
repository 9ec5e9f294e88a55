#pragma once

#include "Monitor/FolderMonitor.h"
#include "Settings/FolderSlot.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

// The dot beside a folder: yellow while its availability is not known yet, green when the folder
// monitor finds it, red with the reason when it does not, gray when the slot takes no part.
struct FolderStatusDotRule {
    enum class Colour { yellow, green, red, gray };

    Colour colour = Colour::yellow;
    QString toolTip;

    // `status` is the monitor's entry for the slot (none before its first check); `since` is when
    // that status began, if the monitor knows.
    static FolderStatusDotRule of(const std::optional<FolderMonitor::Status> &status, const FolderSlot &slot,
                                  const std::optional<QDateTime> &since, const QLocale &locale = QLocale());

    friend bool operator==(const FolderStatusDotRule &, const FolderStatusDotRule &) = default;
};
