#pragma once

#include "Settings/FolderSlot.h"
#include "Settings/SSHTarget.h"
#include "Settings/SlotID.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// Why an SSH source whose station answers its knock still lets no login in: the station's host key is
// no longer the one on record, or the record of host keys can't be read at all (then every SSH source
// is refused). A refusal met by a run or a login test belongs to the target it was met with: it ends
// when a login to that target gets through, when a person replaces the recorded key of that computer,
// or when the slot is given another target. Main thread only.
class SSHRefusals {
public:
    // Why the record of host keys can't be read, or nothing; asked at every look.
    using RecordProblem = std::function<std::optional<QString>()>;

    explicit SSHRefusals(RecordProblem recordProblem = {});

    // Keeps the refusal met with `target` when the slot is an SSH source of that target; whether kept.
    bool set(const SlotID &id, const FolderSlot &slot, const SSHTarget &target, const QString &text);
    // A login to the slot's target got through: its refusal ends. The text that was shown, if any.
    std::optional<QString> end(const SlotID &id);
    // A person replaced the recorded host key of the computer: every refusal met with a target on it
    // ends (host names compared as host keys are recorded: without a trailing dot, in lower case).
    // The slots and the texts that were shown.
    QList<std::pair<SlotID, QString>> endForComputer(const QString &host, std::optional<qint64> port);
    // The slot is gone.
    void forget(const SlotID &id);
    // The slot was given another target (or is no SSH source any more): what was met with the old
    // one ends, and does not come back with it.
    void endIfRetargeted(const SlotID &id, const FolderSlot &slot);
    // What refuses the slot now: the unreadable record for any SSH source, else the refusal met with
    // the slot's present target.
    std::optional<QString> refusal(const SlotID &id, const FolderSlot &slot) const;
    // The refusal met with the slot's present target alone.
    std::optional<QString> metRefusal(const SlotID &id, const FolderSlot &slot) const;

private:
    RecordProblem recordProblem_;
    QHash<SlotID, std::pair<SSHTarget, QString>> refusals_;
};
