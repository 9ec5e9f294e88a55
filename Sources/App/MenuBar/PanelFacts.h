#pragma once

#include "Settings/SetupState.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class AppModel;

// What the headline, the attention list and the backup button of the small windows read from the
// model, taken at one moment, so that their rules are plain functions of values.
struct PanelFacts {
    bool isRunning = false;
    // Of the settings, with no source needed while Remote Stations send here.
    SetupState setupState = SetupState::notSetUp;
    // The setup problems that refuse a run, in their order.
    QStringList refusalReasons;
    // The problem sentences that only say a folder is missing.
    QSet<QString> setupMessages;
    // "No successful backup yet" or "Last successful backup: … ago" once backups are stale.
    std::optional<QString> staleText;

    static PanelFacts of(const AppModel &model);
    // The setup state of the model's settings as the small windows count it.
    static SetupState setupStateOf(const AppModel &model);
};
