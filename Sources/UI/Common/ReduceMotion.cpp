/*
 * Holds one replaceable function that isOn() asks afresh on each call, so a changed preference
 * shows at once.
 */
#include "UI/Common/ReduceMotion.h"

namespace ReduceMotion {

namespace {
std::function<bool()> &provider() {
    static std::function<bool()> current;
    return current;
}
} // namespace

bool isOn() {
    return provider() ? provider()() : false;
}

void setProvider(std::function<bool()> value) {
    provider() = std::move(value);
}

} // namespace ReduceMotion
