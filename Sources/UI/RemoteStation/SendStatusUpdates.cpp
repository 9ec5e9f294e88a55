/*
 * Connects one refresh callback to the model's change signals and to a timer that runs each
 * minute.
 */
#include "UI/RemoteStation/SendStatusUpdates.h"

#include "RemoteStation/RemoteStationModel.h"

#include <QTimer>

namespace SendStatusUpdates {

// owner is the context of each connection and the timer's parent, so its destruction ends them
// all; refresh may therefore safely use owner.
void follow(RemoteStationModel &model, QObject *owner, const std::function<void()> &refresh) {
    QObject::connect(&model, &RemoteStationModel::settingsChanged, owner, refresh);
    QObject::connect(&model, &RemoteStationModel::phaseChanged, owner, refresh);
    QObject::connect(&model, &RemoteStationModel::linkChanged, owner, refresh);
    QObject::connect(&model, &RemoteStationModel::progressLineChanged, owner, refresh);
    QObject::connect(&model, &RemoteStationModel::progressFractionChanged, owner, refresh);
    // "Today" and "Tomorrow" move on at midnight without any change of the model.
    auto *minute = new QTimer(owner);
    minute->setInterval(60'000);
    QObject::connect(minute, &QTimer::timeout, owner, refresh);
    minute->start();
}

} // namespace SendStatusUpdates
