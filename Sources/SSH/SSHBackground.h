#pragma once

#include <chrono>
#include <functional>

// Short background work of the SSH sources that nobody waits for (a session's disconnect, a bounded
// SFTP request that may outlive its wait, a login check). Each runs on a thread of its own; when the
// process ends, the work still running is given a little time to finish before the program's
// globals go away under it.
namespace SSHBackground {

void start(std::function<void()> work);
// Waits until no work runs or the time is up; true when none runs.
bool waitForAll(std::chrono::milliseconds limit);
int running();
// Runs the call on the main thread's event loop; dropped when the application object is gone.
void onMainThread(std::function<void()> call);

} // namespace SSHBackground
