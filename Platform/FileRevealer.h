#pragma once

#include <QString>

// Shows a file selected in the file manager.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    virtual void reveal(const QString &path) = 0;
};
