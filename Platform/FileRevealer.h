#pragma once

#include <QString>

// Shows files and folders in the file manager.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    // A window of the file's folder with the file selected. False when nothing could show it (no
    // file manager answered and the folder could not be opened either).
    virtual bool reveal(const QString &path) = 0;
    // A window showing the folder's contents, nothing selected; false as for reveal.
    virtual bool showFolder(const QString &path) = 0;
};
