/*
 * Answers reachability checks from two tables under one mutex: a set of reachable endpoints, and
 * full answers scripted for knocks. probe() looks only at the set, while knock() prefers a
 * scripted answer and otherwise turns the result of probe() into answered or refused. No time
 * limit is waited for, only recorded.
 */
#pragma once

#include "Platform/PortProbe.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

// Reachable only where the test says so; records every probe.
class FakePortProbe : public PortProbe {
public:
    struct Call {
        QString host;
        quint16 port;
        std::chrono::milliseconds timeLimit;
    };

    bool probe(const QString &host, quint16 port, std::chrono::milliseconds timeLimit) override {
        QMutexLocker lock(&mutex_);
        calls_.append({host, port, timeLimit});
        return reachable_.contains(key(host, port));
    }
    // A scripted knock answers as scripted; otherwise it follows setReachable().
    PortKnock knock(const QString &host, quint16 port, std::chrono::milliseconds timeLimit) override {
        {
            // This lock must end with the inner block: probe() locks the same non-recursive mutex
            // and would deadlock otherwise.
            QMutexLocker lock(&mutex_);
            const auto scripted = knocks_.constFind(key(host, port));
            if (scripted != knocks_.cend()) {
                // Recorded only on this path, because the fallback records through probe(); each
                // knock thus adds exactly one call.
                calls_.append({host, port, timeLimit});
                return scripted.value();
            }
        }
        return probe(host, port, timeLimit)
                   ? PortKnock{PortKnock::Outcome::answered, {}}
                   : PortKnock{PortKnock::Outcome::refused, QStringLiteral("refused")};
    }
    void scriptKnock(const QString &host, quint16 port, const PortKnock &answer) {
        QMutexLocker lock(&mutex_);
        knocks_.insert(key(host, port), answer);
    }

    void setReachable(const QString &host, quint16 port, bool reachable) {
        QMutexLocker lock(&mutex_);
        if (reachable)
            reachable_.insert(key(host, port));
        else
            reachable_.remove(key(host, port));
    }
    QList<Call> calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

private:
    static QString key(const QString &host, quint16 port) {
        // Host "nas" with port 80 gives "nas:80"; host names are compared exactly, letter case
        // included.
        return host + QLatin1Char(':') + QString::number(port);
    }

    mutable QMutex mutex_;
    QSet<QString> reachable_;
    QHash<QString, PortKnock> knocks_;
    QList<Call> calls_;
};
