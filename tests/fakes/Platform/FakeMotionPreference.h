/*
 * Holds one flag and emits changed() only when set() really alters it; there is no mutex here.
 */
#pragma once

#include "Platform/MotionPreference.h"

// A motion preference the test sets.
class FakeMotionPreference : public MotionPreference {
    Q_OBJECT
public:
    explicit FakeMotionPreference(bool reduce = false) : reduce_(reduce) {}

    bool reduceMotion() const override { return reduce_; }
    void set(bool reduce) {
        if (reduce == reduce_)
            return;
        reduce_ = reduce;
        // Emitted after the assignment, so a directly connected slot reading reduceMotion() sees
        // the new value.
        emit changed();
    }

private:
    bool reduce_;
};
