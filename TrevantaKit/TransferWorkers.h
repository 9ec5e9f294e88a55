#pragma once

#include <chrono>
#include <functional>

// The blocking session calls of the queue, the remote browser and the SSH sources run here, each on
// a thread of its own, so that many transfers never wait for a pool; results go back to the main
// thread. Before the process leaves main (when its application object goes) the work still running
// is waited for, with a time limit, so that nothing it uses (Qt's and the libraries' globals, libssh's
// crypto) is torn down under it; work that outlasts the limit ends the process on the spot, and work
// started after that runs on its caller's thread.
namespace TrevantaKit::TransferWorkers {

void start(std::function<void()> work);
// Waits until no work runs or the time is up; true when none runs.
bool waitForAll(std::chrono::milliseconds limit);
int running();
// Runs the call on the main thread's event loop; dropped when the application object is gone.
void onMainThread(std::function<void()> call);
// What the process does as its application object goes (and, in a process that never had one, at
// exit): from now on work runs on its caller's thread; the work already running is waited for up to
// `limit`, and when some still runs after that the process ends at once with `status`, its log
// flushed, so that no global is destroyed under that work. Once is enough; later calls return at once.
void drain(std::chrono::milliseconds limit, int status = 1);

} // namespace TrevantaKit::TransferWorkers
