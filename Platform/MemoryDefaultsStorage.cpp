/*
 * Keeps the values, the save count and the two scripted errors behind one mutex, which every
 * method takes for its whole body, so a caller on another thread never sees a half-made change.
 */
#include "Platform/MemoryDefaultsStorage.h"

#include <QMutexLocker>

MemoryDefaultsStorage::MemoryDefaultsStorage(QVariantMap initial) : values_(std::move(initial)) {}

DefaultsStorage::LoadResult MemoryDefaultsStorage::load() {
    QMutexLocker lock(&mutex_);
    if (!loadError_.isEmpty())
        return {false, {}, loadError_};
    return {true, values_, {}};
}

OperationResult MemoryDefaultsStorage::save(const QVariantMap &values) {
    QMutexLocker lock(&mutex_);
    // Checked before anything is written: a scripted failure leaves both the values and the count
    // as they were.
    if (!saveError_.isEmpty())
        return OperationResult::failure(saveError_);
    values_ = values;
    ++saveCount_;
    return OperationResult::success();
}

OperationResult MemoryDefaultsStorage::erase() {
    QMutexLocker lock(&mutex_);
    // Erasing fails with the same text as saving, and a successful erase does not raise the save
    // count.
    if (!saveError_.isEmpty())
        return OperationResult::failure(saveError_);
    values_.clear();
    return OperationResult::success();
}

QVariantMap MemoryDefaultsStorage::contents() const {
    QMutexLocker lock(&mutex_);
    return values_;
}

int MemoryDefaultsStorage::saveCount() const {
    QMutexLocker lock(&mutex_);
    return saveCount_;
}

void MemoryDefaultsStorage::setLoadError(const QString &text) {
    QMutexLocker lock(&mutex_);
    loadError_ = text;
}

void MemoryDefaultsStorage::setSaveError(const QString &text) {
    QMutexLocker lock(&mutex_);
    saveError_ = text;
}
