/*
 * Test sink that keeps every entry it is given, so tests can compare what the logger delivered.
 * One mutex covers both writing and reading the stored entries.
 */
#pragma once

#include "QuorLog/LogSink.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

// Remembers what it received; with a shared journal, several sinks record their call order.
class RecordingSink : public LogSink {
public:
    explicit RecordingSink(QString name = QString(), std::shared_ptr<QStringList> journal = nullptr)
        : name_(std::move(name)), journal_(std::move(journal)) {}

    void write(const LogEntry &entry) override {
        QMutexLocker locker(&lock_);
        entries_.append(entry);
        // The journal is optional; without one, only the entry is stored.
        if (journal_)
            journal_->append(name_);
    }

    QList<LogEntry> entries() const {
        QMutexLocker locker(&lock_);
        // Returns a copy made under the lock, so later writes don't change a list the test already
        // holds.
        return entries_;
    }

private:
    QString name_;
    std::shared_ptr<QStringList> journal_;
    mutable QMutex lock_;
    QList<LogEntry> entries_;
};
