#pragma once

#include <utility>
#include <variant>

// A value or the error that stood in its way, for the readers and writer of template and order files.
template <typename T, typename E> class QuorResult {
public:
    QuorResult(T value) : content_(std::in_place_index<0>, std::move(value)) {}
    QuorResult(E error) : content_(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return content_.index() == 0; }
    explicit operator bool() const { return hasValue(); }
    const T &value() const { return std::get<0>(content_); }
    T &value() { return std::get<0>(content_); }
    const T *operator->() const { return &value(); }
    const E &error() const { return std::get<1>(content_); }

private:
    std::variant<T, E> content_;
};
