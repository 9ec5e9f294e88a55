#pragma once

#include "TrevantaKit/TransferError.h"

#include <optional>

#include <gtest/gtest.h>

// Runs the call and hands back the TransferError it throws; fails the test if it throws none.
template <class F> std::optional<TrevantaKit::TransferError> errorOf(F &&call) {
    try {
        call();
    } catch (const TrevantaKit::TransferError &e) {
        return e;
    }
    ADD_FAILURE() << "expected a TransferError";
    return std::nullopt;
}
