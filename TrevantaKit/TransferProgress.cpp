/*
 * Turns byte counts into a share from 0 to 1 and a completion flag; without a positive total
 * nothing counts as done.
 */
#include "TrevantaKit/TransferProgress.h"

#include <algorithm>

namespace TrevantaKit {

double TransferProgress::fraction() const {
    if (totalBytes <= 0)
        return 0.0;
    return std::clamp(static_cast<double>(bytesTransferred) / static_cast<double>(totalBytes), 0.0, 1.0);
}

bool TransferProgress::isComplete() const {
    return totalBytes > 0 && bytesTransferred >= totalBytes;
}

} // namespace TrevantaKit
