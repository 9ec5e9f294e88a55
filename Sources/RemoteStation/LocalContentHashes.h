#pragma once

#include "RemoteStation/SendFolderTree.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <thread>
#include <utility>

class CancelFlag;

// The SHA-256 of a send folder's files, read on a thread of its own while the files are sent, each
// only while it is the file walked (the stamp it was walked with). The tree and the flag outlive it.
class LocalContentHashes {
public:
    using Files = QList<std::pair<QString, SendFolderTree::Stamp>>;

    LocalContentHashes(const SendFolderTree &tree, Files files, const CancelFlag &cancel);
    // Stops reading and waits for the thread.
    ~LocalContentHashes();
    LocalContentHashes(const LocalContentHashes &) = delete;
    LocalContentHashes &operator=(const LocalContentHashes &) = delete;

    // Waits until every file is read (or the flag is set): the lowercase hex hash of each file that was
    // still the one walked, by its path relative to the folder.
    const QHash<QString, QByteArray> &hashes();

private:
    void join();

    QHash<QString, QByteArray> hashes_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
