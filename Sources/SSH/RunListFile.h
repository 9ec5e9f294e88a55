#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The file list of one rsync pull, private to the user: in $XDG_RUNTIME_DIR when that is a private
// folder of ours, else in a 0700 folder made for this list alone under the temporary folder. Whatever
// it made is removed when it goes, whichever way the run ends.
class RunListFile {
public:
    RunListFile() = default;
    ~RunListFile();
    RunListFile(const RunListFile &) = delete;
    RunListFile &operator=(const RunListFile &) = delete;

    // Writes the contents under "<prefix><UUID><suffix>"; the reason when it could not. Given the
    // run's own private folder (0700, ours), the list goes there and no folder is made for it.
    std::optional<QString> write(const QString &prefix, const QString &suffix, const QByteArray &contents,
                                 const QString &runFolder = {});
    const QString &path() const { return path_; }
    // Removes the file and the folder made for it; safe to call more than once.
    void remove();

private:
    QString path_;
    QString madeFolder_;
};
