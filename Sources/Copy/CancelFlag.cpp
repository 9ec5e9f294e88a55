#include "Copy/CancelFlag.h"

void CancelFlag::cancel() {
    std::lock_guard guard(lock_);
    cancelled_ = true;
}

bool CancelFlag::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}
