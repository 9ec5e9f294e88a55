/*
 * Hashes a list of files on a thread that the constructor starts; the map has no lock, so it is
 * handed out only after that thread is joined.
 */
#include "RemoteStation/LocalContentHashes.h"

#include "Copy/CancelFlag.h"

LocalContentHashes::LocalContentHashes(const SendFolderTree &tree, Files files, const CancelFlag &cancel)
    : thread_([this, &tree, files = std::move(files), &cancel] {
          for (const auto &[rel, stamp] : files) {
              if (stop_ || cancel.isCancelled())
                  return;
              if (const auto hash = tree.contentHash(rel, stamp))
                  hashes_.insert(rel, *hash);
          }
      }) {}

LocalContentHashes::~LocalContentHashes() {
    // Set before the join, so the wait lasts at most for the file being hashed.
    stop_ = true;
    join();
}

void LocalContentHashes::join() {
    if (thread_.joinable())
        thread_.join();
}

const QHash<QString, QByteArray> &LocalContentHashes::hashes() {
    join();
    return hashes_;
}
