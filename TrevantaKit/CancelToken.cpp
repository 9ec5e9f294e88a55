/*
 * Keeps one atomic flag in shared storage, so copies on different threads see a cancel.
 */
#include "TrevantaKit/CancelToken.h"

namespace TrevantaKit {

CancelToken::CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

void CancelToken::cancel() const {
    flag_->store(true);
}

bool CancelToken::isCancelled() const {
    return flag_->load();
}

} // namespace TrevantaKit
