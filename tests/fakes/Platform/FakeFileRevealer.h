/*
 * Records each requested path under a mutex and answers both kinds of request from one shared
 * flag. Paths are kept in call order, duplicates included, and are not checked against the disk.
 */
#pragma once

#include "Platform/FileRevealer.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

class FakeFileRevealer : public FileRevealer {
public:
    bool reveal(const QString &path) override {
        QMutexLocker lock(&mutex_);
        revealed_.append(path);
        // The path is appended before the flag is read, so a refused request still shows up in
        // revealed().
        return !noFileManager_;
    }
    bool showFolder(const QString &path) override {
        QMutexLocker lock(&mutex_);
        shownFolders_.append(path);
        return !noFileManager_;
    }
    // A desktop without a file manager: every request is recorded and fails.
    void setNoFileManager(bool none) {
        QMutexLocker lock(&mutex_);
        noFileManager_ = none;
    }
    QStringList revealed() const {
        QMutexLocker lock(&mutex_);
        return revealed_;
    }
    QStringList shownFolders() const {
        QMutexLocker lock(&mutex_);
        return shownFolders_;
    }

private:
    mutable QMutex mutex_;
    QStringList revealed_;
    QStringList shownFolders_;
    bool noFileManager_ = false;
};
