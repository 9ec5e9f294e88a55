#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

// Reading and writing whole files in a test's temporary folders.
namespace TestFiles {
// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file with these bytes, making its folder first; fails the test when it cannot be
// opened.
inline void writeFile(const QString &path, const QByteArray &data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Replaces the file with these bytes; false when it cannot be opened or written in full, for tests
// that check the outcome themselves.
inline bool tryWriteFile(const QString &path, const QByteArray &data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Every entry below the folder that is not a folder, by its path below it, sorted; links are listed,
// never followed. A folder that does not exist holds nothing; one that cannot be listed (a disk whose
// driver is gone answers "Transport endpoint is not connected") fails the test as that, never reads as
// empty.
inline QStringList listBelow(const QString &folder) {
    namespace fs = std::filesystem;
    const fs::path root(QFile::encodeName(folder).toStdString());
    QStringList found;
    std::error_code error;
    if (fs::symlink_status(root, error).type() == fs::file_type::not_found)
        return found;
    error.clear();
    auto it = fs::recursive_directory_iterator(root, error);
    // Bounded: a listing that keeps failing in place ends at the first failure.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code typeError;
        if (!it->is_directory(typeError) || it->is_symlink(typeError))
            found << QFile::decodeName(
                QByteArray::fromStdString(it->path().lexically_relative(root).string()));
    }
    if (error)
        ADD_FAILURE() << "cannot list below " << folder.toStdString() << ": " << error.message();
    found.sort();
    return found;
}
} // namespace TestFiles
