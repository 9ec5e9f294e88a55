#pragma once

#include "App/FlowMap/FlowStation.h"

#include <QString>

#include <optional>

// The Backup Station node of the transfer flow map; exactly one per map, addressed as "server".
struct FlowServer {
    // The destination folder's name, or "Choose…" on the placeholder.
    QString name;
    FlowStation::Status status = FlowStation::Status::unknown;
    // On a Backup Station the free space followed by " free".
    std::optional<QString> caption;
    // Lines joined by "\n"; empty means no hit area.
    QString detail;
    // "This computer" when the map is drawn on the Backup Station itself.
    std::optional<QString> place;
    // "listing…" or "<done> / <total> files" during a run.
    std::optional<QString> activity;
    bool placeholder = false;
    // "DESTINATION".
    std::optional<QString> role;

    friend bool operator==(const FlowServer &, const FlowServer &) = default;
};
