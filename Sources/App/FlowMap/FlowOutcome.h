#pragma once

#include "App/FlowMap/FlowAction.h"

#include <QList>
#include <QString>

// What an action reports back to its bubble: a failure text (the bubble stays open and shows it),
// an offer of other actions with a note (the bubble shows them instead of the node's own action),
// or done (the bubble closes).
struct FlowOutcome {
    enum class Kind { failed, offer, done };

    Kind kind = Kind::done;
    // The failure text.
    QString text;
    // The offer's note and actions.
    QString note;
    QList<FlowAction> actions;

    static FlowOutcome failed(const QString &text) { return {Kind::failed, text, {}, {}}; }
    static FlowOutcome offer(const QString &note, QList<FlowAction> actions) {
        return {Kind::offer, {}, note, std::move(actions)};
    }
    static FlowOutcome done() { return {Kind::done, {}, {}, {}}; }
};
