/*
 * Drives a TransferFlowMap in tests without real waiting. The rig's make() wires the map's
 * callbacks to the rig's own lists, and advance() moves the delayed calls on, so a test acts on
 * the map, advances time and reads what was recorded. The callbacks hold a pointer to the rig, so
 * it must stay in place and outlive the map.
 */
#pragma once

#include "App/FlowMap/FlowOutcome.h"
#include "App/FlowMap/TransferFlowMap.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeMotionPreference.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"

#include "ManualDelayedCalls.h"
#include "PostedEvents.h"
#include "QtPrinters.h"

#include <memory>

// Delivers what worker jobs posted to the main thread.
inline void deliverPosted() {
    PostedEvents::deliver(10);
}

// A map over a fake clock, manual delays, in-memory defaults and a motion preference the test sets.
struct MapRig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Built from the clock above, so the clock has to be declared first.
    std::shared_ptr<ManualDelayedCalls> delays = std::make_shared<ManualDelayedCalls>(clock);
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(
        QStringLiteral("test.flowmap"), std::make_shared<MemoryDefaultsStorage>());
    std::shared_ptr<FakeMotionPreference> motion = std::make_shared<FakeMotionPreference>();
    QStringList infos;
    QList<TransferFlowMap::Style> styles;
    TransferFlowMap::ActionProvider actions;

    std::unique_ptr<TransferFlowMap> make() {
        TransferFlowMap::Callbacks callbacks;
        callbacks.onInfo = [this](const QString &name) { infos << name; };
        callbacks.onStyle = [this](TransferFlowMap::Style style) { styles << style; };
        callbacks.action = [this](const QString &id) -> std::optional<FlowAction> {
            // Looked up at call time, so a test may set or replace the provider after make(); an
            // empty one means no action.
            return actions ? actions(id) : std::nullopt;
        };
        return std::make_unique<TransferFlowMap>(callbacks,
                                                 TransferFlowMap::Services{clock, delays, defaults, motion});
    }
    void advance(int ms) { delays->advance(std::chrono::milliseconds(ms)); }
};

// A station node with the fields the map's rules read.
inline FlowStation station(const QString &id, FlowStation::Way way = FlowStation::Way::collected,
                           bool busy = false) {
    FlowStation s;
    s.id = id;
    s.name = id;
    s.icon = FlowStation::Icon::mac;
    s.way = way;
    s.status = FlowStation::Status::ok;
    // A one-letter id gives 8 characters, which the bubble countdown tests count on.
    s.detail = id + QStringLiteral(" detail");
    s.busy = busy;
    return s;
}
