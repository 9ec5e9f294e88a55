#pragma once

#include "Copy/CopyJob.h"
#include "Settings/SSHTarget.h"
#include "Settings/SlotID.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// One source of a run: a folder on a local disk or a mounted share (through the copy engine), a
// folder on another computer (pulled over SSH), or a source that cannot run at all and fails with
// the reason it carries.
struct SourceWork {
    enum class Kind { mounted, ssh, unusable };

    Kind kind = Kind::mounted;
    // mounted: the copy engine's job.
    CopyJob job;
    // ssh and unusable: the source's short label, which its log lines begin with.
    QString name;
    // ssh: the station folder, the "Saves to" folder name and the archive folder.
    SSHTarget target;
    QString folderName;
    QString destinationRoot;
    // unusable: why the source fails.
    QString failure;

    static SourceWork mounted(const CopyJob &job) {
        return SourceWork{Kind::mounted, job, {}, {}, {}, {}, {}};
    }
    static SourceWork ssh(const QString &name, const SSHTarget &target, const QString &folderName,
                          const QString &destinationRoot) {
        return SourceWork{Kind::ssh, {}, name, target, folderName, destinationRoot, {}};
    }
    static SourceWork unusable(const QString &name, const QString &failure) {
        return SourceWork{Kind::unusable, {}, name, {}, {}, {}, failure};
    }

    // The label its log lines begin with.
    QString label() const { return kind == Kind::mounted ? job.name : name; }
};

// The work list of a run: one item per enabled source with a folder, in slot order.
using SourceWorkList = QList<QPair<SlotID, SourceWork>>;
