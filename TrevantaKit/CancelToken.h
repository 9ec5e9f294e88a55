#pragma once

#include <atomic>
#include <memory>

namespace TrevantaKit {

// A cancellation flag shared between the caller of a transfer and the session doing it. Copies
// share one flag; a default token is never cancelled unless cancel() is called on it.
class CancelToken {
public:
    CancelToken();
    void cancel() const;
    bool isCancelled() const;

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

} // namespace TrevantaKit
