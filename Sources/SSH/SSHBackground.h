#pragma once

#include "TrevantaKit/TransferWorkers.h"

// Short background work of the SSH sources that nobody waits for (a session's disconnect, a login
// check, a bounded SFTP request of waitForAsync that may outlive its wait) runs with the transfer kit's
// workers: each on a thread of its own, all of it given one little time to finish when the process
// ends. The station folder's own requests run on their session's thread instead (SFTPStationFiles).
namespace SSHBackground = TrevantaKit::TransferWorkers;
