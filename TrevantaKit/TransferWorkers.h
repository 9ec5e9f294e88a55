#pragma once

#include <chrono>
#include <functional>

// The blocking session calls of the queue, the remote browser and the SSH sources run here, each on
// a thread of its own, so that many transfers never wait for a pool; results go back to the main
// thread. When the process ends, work still running gets a little time to finish before the globals
// go away.
namespace TrevantaKit::TransferWorkers {

void start(std::function<void()> work);
// Waits until no work runs or the time is up; true when none runs.
bool waitForAll(std::chrono::milliseconds limit);
int running();
// Runs the call on the main thread's event loop; dropped when the application object is gone.
void onMainThread(std::function<void()> call);

} // namespace TrevantaKit::TransferWorkers
