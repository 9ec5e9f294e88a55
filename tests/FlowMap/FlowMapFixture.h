#pragma once

#include "App/FlowMap/FlowOutcome.h"
#include "App/FlowMap/TransferFlowMap.h"
#include "Monitor/DelayedCalls.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeMotionPreference.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"

#include "QtPrinters.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>
#include <vector>

// Delayed calls that run only when a test moves the fake clock past their time, in time order.
class ManualDelays : public DelayedCalls {
public:
    explicit ManualDelays(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}

    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> action) override {
        entries_.push_back({clock_->now().addMSecs(delay.count()), sequence_++, QPointer<QObject>(context),
                            std::move(action)});
    }

    // Moves the clock forward, running every call that falls due on the way at its own time.
    void advance(std::chrono::milliseconds by) {
        const QDateTime target = clock_->now().addMSecs(by.count());
        for (int guard = 0; guard < 100000; ++guard) {
            auto next = entries_.end();
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->due <= target && (next == entries_.end() || it->due < next->due ||
                                          (it->due == next->due && it->sequence < next->sequence)))
                    next = it;
            }
            if (next == entries_.end())
                break;
            Entry entry = std::move(*next);
            entries_.erase(next);
            if (entry.due > clock_->now())
                clock_->set(entry.due);
            if (entry.context)
                entry.action();
        }
        clock_->set(target);
    }
    int pendingCount() const { return int(entries_.size()); }

private:
    struct Entry {
        QDateTime due;
        quint64 sequence;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    std::shared_ptr<FakeClock> clock_;
    std::vector<Entry> entries_;
    quint64 sequence_ = 0;
};

// Delivers what worker jobs posted to the main thread.
inline void deliverPosted() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A map over a fake clock, manual delays, in-memory defaults and a motion preference the test sets.
struct MapRig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ManualDelays> delays = std::make_shared<ManualDelays>(clock);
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
    s.detail = id + QStringLiteral(" detail");
    s.busy = busy;
    return s;
}
