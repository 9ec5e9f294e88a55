#pragma once

#include "TrevantaKit/TransferWorkers.h"

// Short background work of the SSH sources that nobody waits for (a session's disconnect, a bounded
// SFTP request that may outlive its wait, a login check) runs with the transfer kit's workers: each
// on a thread of its own, all of it given one little time to finish when the process ends.
namespace SSHBackground = TrevantaKit::TransferWorkers;
