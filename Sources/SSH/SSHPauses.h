#pragma once

#include <QString>

#include <functional>

// Points at which an SSH collection stops for a hook, so that tests can change the station folder at
// the moment that matters. Nothing pauses unless a test sets a hook.
namespace SSHPauses {

// After the listing, before the decisions; once the file list is written, before rsync starts; after
// rsync ended, before its copies are confirmed; before the pre-delete look at each file old enough to
// delete (with its relative path); before each emptied folder is tried (with its relative path).
enum class Pause { afterListing, beforeTransfer, afterTransfer, beforeDelete, beforePrune };
using Hook = std::function<void(Pause, const QString &rel)>;

// The hook runs on the collection's thread, which waits for it.
void setHook(Hook hook);
void pause(Pause point, const QString &rel = {});

} // namespace SSHPauses
