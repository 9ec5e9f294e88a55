#pragma once

#include <QString>

// Shows files and folders in the file manager.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    // A window of the file's folder with the file selected.
    virtual void reveal(const QString &path) = 0;
    // A window showing the folder's contents, nothing selected.
    virtual void showFolder(const QString &path) = 0;
};
