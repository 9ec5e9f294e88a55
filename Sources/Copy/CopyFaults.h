#pragma once

// Failures injected into the copy's system calls, so that tests can show what a full disk, a read-only
// archive or a failing flush does to a run. Nothing is injected unless a test asks for it.
namespace CopyFaults {

enum class Step { write, createPartial, fileFlush, close, rename, folderFlush, count };

// Makes every later call of the step fail with the errno until cleared.
void inject(Step step, int error);
void clearAll();
// The injected errno of the step, or 0.
int injected(Step step);

} // namespace CopyFaults
