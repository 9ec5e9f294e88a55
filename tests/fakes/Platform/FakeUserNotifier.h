/*
 * Stands in for the platform's notifier by recording calls in memory. Posting writes to both
 * containers under one lock, while removal touches only the map, so the list still holds
 * notifications that were withdrawn. Readers get copies that later calls leave unchanged.
 */
#pragma once

#include "Platform/UserNotifier.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>

// Keeps the notifications currently shown by identifier, and every post in order.
class FakeUserNotifier : public UserNotifier {
public:
    struct Notification {
        QString identifier;
        QString title;
        QString body;
    };

    void post(const QString &identifier, const QString &title, const QString &body) override {
        QMutexLocker lock(&mutex_);
        const Notification n{identifier, title, body};
        posts_.append(n);
        // A second post under one identifier replaces the first here, while posts_ grows to two
        // entries.
        shown_.insert(identifier, n);
    }
    void remove(const QStringList &identifiers) override {
        QMutexLocker lock(&mutex_);
        for (const QString &identifier : identifiers)
            shown_.remove(identifier);
    }

    QMap<QString, Notification> shown() const {
        QMutexLocker lock(&mutex_);
        return shown_;
    }
    QList<Notification> posts() const {
        QMutexLocker lock(&mutex_);
        return posts_;
    }

private:
    mutable QMutex mutex_;
    QMap<QString, Notification> shown_;
    QList<Notification> posts_;
};
