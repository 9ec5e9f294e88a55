#pragma once

#include <functional>
#include <utility>

// A value owned by the caller that a kit widget reads and writes back: the widget keeps no copy,
// so the owner's value is always the one shown.
template <typename T> struct KitBinding {
    std::function<T()> get;
    std::function<void(const T &)> set;

    T value() const { return get ? get() : T{}; }
    void setValue(const T &value) const {
        if (set)
            set(value);
    }

    // A binding to a variable that outlives every widget using it.
    static KitBinding to(T *variable) {
        return {[variable] { return *variable; }, [variable](const T &v) { *variable = v; }};
    }
};
