#pragma once

#include <functional>

class QObject;
class RemoteStationModel;

// What the views of the Remote Station's send status (the full window's status line, the small
// windows' sections) redraw on: every change of the model's settings, phase, link and progress,
// and once a minute for the texts that name the day.
namespace SendStatusUpdates {

// Calls `refresh` on each of those while `owner` lives.
void follow(RemoteStationModel &model, QObject *owner, const std::function<void()> &refresh);

} // namespace SendStatusUpdates
