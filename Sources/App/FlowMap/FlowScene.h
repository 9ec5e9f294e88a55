#pragma once

#include "App/FlowMap/FlowServer.h"
#include "App/FlowMap/FlowStation.h"
#include "App/FlowMap/TransferFlowMap.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// Everything one animation frame of the transfer flow map needs. Built afresh for every frame from
// the map's inputs, its live runs and the frame's date, so all motion is a function of that date.
struct FlowScene {
    // One live run seen from the frame: seconds relative to the run's start, no dates.
    struct LiveClock {
        // The frame's date minus the run's start.
        double elapsed = 0;
        // The run's end minus its start; absent while it goes on.
        std::optional<double> end;
        bool atLeastOne = false;

        friend bool operator==(const LiveClock &, const LiveClock &) = default;
    };

    TransferFlowMap::Style style = TransferFlowMap::Style::arrowTrail;
    FlowServer server;
    QList<FlowStation> stations;
    // By station id; empty while Reduce Motion is on.
    QHash<QString, LiveClock> live;
    // Phase of the busy pulse, 0 to 1.
    double pulse = 0;

    // Seconds from 1 January 2001 00:00:00 UTC to the date.
    static double referenceSeconds(const QDateTime &date);
    // (sin(4T) + 1) × 0.5 for T the date in reference seconds: every map on screen pulses in step.
    static double pulseAt(const QDateTime &date);
};
