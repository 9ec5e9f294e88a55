#pragma once

#include <functional>
#include <string>

// Failures injected into the copy's system calls, so that tests can show what a full disk, a read-only
// archive or a failing flush does to a run, and pauses at which a test changes the disk under a running
// source. Nothing is injected and nothing pauses unless a test asks for it.
namespace CopyFaults {

// `changeTimes` injected: the source's disk is taken for one whose change times tell nothing (as a share
// or a card's), so that a deletion compares bytes.
enum class Step { write, createPartial, fileFlush, close, rename, folderFlush, changeTimes, count };

// Makes every later call of the step fail with the errno until cleared.
void inject(Step step, int error);
// Clears every injected failure and the pause hook.
void clearAll();
// Makes the step fail with the errno only for copies to a file of this name, until cleared.
void injectFor(Step step, int error, const std::string &name);
// The injected errno of the step, or 0.
int injected(Step step);
// The injected errno of the step for a copy to a file of this name (its own, else every file's), or 0.
int injected(Step step, const char *name);

// Where a run stops for the hook: once after the checks of the source, before the walk; once after the
// walk and the comparison, before the first copy; before
// the delete check of each file old enough to delete (with its path below the source folder); before
// the emptied folders are removed; on the copying thread, once a copy's bytes are in its partial file,
// before the copy is taken (with the file's name); on the copying thread, before each write of bytes
// read in user space into the partial file (with the file's name); on the copying thread, once a copy is
// taken, before its source file is closed (with the file's name).
enum class Pause {
    beforeWalk,
    afterWalk,
    beforeDelete,
    beforePrune,
    afterCopyBytes,
    beforeDataWrite,
    beforeSourceClose
};
using PauseHook = std::function<void(Pause, const std::string &rel)>;

// The hook runs on the thread of the run, which waits for it.
void setPauseHook(PauseHook hook);
void pause(Pause point, const std::string &rel = {});

} // namespace CopyFaults
