#pragma once

#include "Platform/FileRevealer.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

class FakeFileRevealer : public FileRevealer {
public:
    void reveal(const QString &path) override {
        QMutexLocker lock(&mutex_);
        revealed_.append(path);
    }
    QStringList revealed() const {
        QMutexLocker lock(&mutex_);
        return revealed_;
    }

private:
    mutable QMutex mutex_;
    QStringList revealed_;
};
