#pragma once

#include "SSH/SSHCollection.h"
#include "Settings/SSHTarget.h"

// One SSH source of a run or a dry run, whole: the login check (a failed one is the source's
// failure), the SFTP access to the station folder ("SFTP login failed: …" when it cannot be
// opened), then the collection. Blocks its worker thread; never throws.
namespace SSHSourceRun {

CopySummary collect(const QString &name, const SSHTarget &target, const QString &folderName,
                    const QString &destinationRoot, const CopyRules &rules, const CancelFlag &cancel,
                    const SSHProgressSink &progress, DryRunCollector *collector);

// Lets the "What Would Be Deleted" preview examine SSH sources through collect().
void installInDeletePreview();

} // namespace SSHSourceRun
