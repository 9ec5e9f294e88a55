/*
 * Answers mounts from a table keyed by the exact URL, and answers unmounts with one shared result.
 * It does not track what is mounted: unmounting succeeds by default for whatever mount point is
 * named, and repeated mounts of a URL give the same result until it is scripted again.
 */
#pragma once

#include "Platform/ShareMountService.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

// Scripted mounts by URL (an unscripted URL fails as notFound); records every call.
class FakeShareMountService : public ShareMountService {
public:
    MountResult mount(const QString &shareUrl, MountLoginPrompt *prompt = nullptr) override {
        QMutexLocker lock(&mutex_);
        mountCalls_.append(shareUrl);
        // Appended together with the URL under one lock, so entry i of promptsGiven() belongs to
        // entry i of mountCalls(). The prompt itself is neither called nor kept.
        promptsGiven_.append(prompt != nullptr);
        return mounts_.value(
            shareUrl,
            MountResult{{}, MountError{MountError::Kind::notFound, QStringLiteral("no such share")}});
    }
    OperationResult unmount(const QString &mountPoint) override {
        QMutexLocker lock(&mutex_);
        unmountCalls_.append(mountPoint);
        return unmountResult_;
    }

    void scriptMount(const QString &shareUrl, const MountResult &result) {
        QMutexLocker lock(&mutex_);
        mounts_.insert(shareUrl, result);
    }
    // Applies to later unmounts of every mount point, until replaced.
    void scriptUnmount(const OperationResult &result) {
        QMutexLocker lock(&mutex_);
        unmountResult_ = result;
    }
    QStringList mountCalls() const {
        QMutexLocker lock(&mutex_);
        return mountCalls_;
    }
    // Per mount call, whether a login prompt came with it.
    QList<bool> promptsGiven() const {
        QMutexLocker lock(&mutex_);
        return promptsGiven_;
    }
    QStringList unmountCalls() const {
        QMutexLocker lock(&mutex_);
        return unmountCalls_;
    }

private:
    mutable QMutex mutex_;
    QHash<QString, MountResult> mounts_;
    OperationResult unmountResult_ = OperationResult::success();
    QStringList mountCalls_;
    QList<bool> promptsGiven_;
    QStringList unmountCalls_;
};
