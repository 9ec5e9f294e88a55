/*
 * Stands in for a file manager by keeping the paths it is given in two lists, in call order and
 * with duplicates. One mutex guards both lists, and readers get copies taken under it.
 */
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
    void showFolder(const QString &path) override {
        QMutexLocker lock(&mutex_);
        shownFolders_.append(path);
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
};
