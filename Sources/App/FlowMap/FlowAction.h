#pragma once

#include <QString>

#include <functional>

struct FlowOutcome;

// One action a node's information bubble offers. Its work captures everything it needs when the
// action is built, so an action can run any number of times, each run starting afresh.
struct FlowAction {
    // Called exactly once, on the main thread, with what the run came to.
    using Completion = std::function<void(const FlowOutcome &)>;
    // Starts on the main thread; may hand slow work to another thread and answer later.
    using Run = std::function<void(Completion done)>;

    QString label;
    // The name of the symbol shown with the label ("folder", "network", …).
    QString systemImage;
    QString help;
    Run run;
};
