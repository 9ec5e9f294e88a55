#pragma once

#include "Admin/AdminPasswordRecord.h"

#include <QString>

#include <optional>

// What a store answered when asked for the record: a record, a clear "there is none", or trouble.
// Trouble is not "none": a store that cannot answer must not open the lock.
struct AdminPasswordLoad {
    enum class Status { found, notFound, error };

    Status status = Status::notFound;
    // Set exactly when found.
    std::optional<AdminPasswordRecord> record;
    // Why the store could not answer (never holds secret data).
    QString errorText;

    static AdminPasswordLoad found(const AdminPasswordRecord &record) { return {Status::found, record, {}}; }
    static AdminPasswordLoad notFound() { return {Status::notFound, std::nullopt, {}}; }
    static AdminPasswordLoad failed(const QString &text) { return {Status::error, std::nullopt, text}; }
};

// Where the one admin password record of the user lives.
class AdminPasswordStore {
public:
    virtual ~AdminPasswordStore() = default;

    virtual AdminPasswordLoad load() = 0;
    // Given a record, replaces any earlier one in one step, so a failed save keeps the old record;
    // given nothing, removes it. The answer is the store's real outcome; removing a record that
    // is not there counts as done.
    virtual bool save(const std::optional<AdminPasswordRecord> &record) = 0;
};
