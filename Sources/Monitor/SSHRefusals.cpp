/*
 * Keeps at most one refusal per slot, stored with the SSH target it was met with. Lookups compare
 * that target with the slot's present one, so a stale entry is never reported even before
 * endIfRetargeted erases it. The ending calls hand back the removed texts, so a caller can tell
 * what was showing.
 */
#include "Monitor/SSHRefusals.h"

namespace {

// A computer's name as its host key is recorded under it.
QString keyName(QString host) {
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host.toLower();
}

bool sameComputer(const SSHTarget &target, const QString &host, std::optional<qint64> port) {
    // A target without a port counts as port 22, so "Host." with none matches "host" on 22.
    return keyName(target.host) == keyName(host) && target.port.value_or(22) == port.value_or(22);
}

} // namespace

SSHRefusals::SSHRefusals(RecordProblem recordProblem) : recordProblem_(std::move(recordProblem)) {}

bool SSHRefusals::set(const SlotID &id, const FolderSlot &slot, const SSHTarget &target,
                      const QString &text) {
    // The slot may have changed since the login began; a refusal from another target is not
    // stored.
    if (!slot.isSSH() || slot.ssh != target)
        return false;
    refusals_.insert(id, {target, text});
    return true;
}

std::optional<QString> SSHRefusals::end(const SlotID &id) {
    const auto stored = refusals_.constFind(id);
    if (stored == refusals_.cend())
        return std::nullopt;
    // Copied before the erase, which invalidates the iterator.
    const QString text = stored->second;
    refusals_.erase(stored);
    return text;
}

QList<std::pair<SlotID, QString>> SSHRefusals::endForComputer(const QString &host,
                                                              std::optional<qint64> port) {
    QList<std::pair<SlotID, QString>> ended;
    for (auto it = refusals_.begin(); it != refusals_.end();) {
        if (sameComputer(it->first, host, port)) {
            ended.append({it.key(), it->second});
            // Erasing returns the next entry, so only the other branch advances.
            it = refusals_.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

void SSHRefusals::forget(const SlotID &id) {
    refusals_.remove(id);
}

void SSHRefusals::endIfRetargeted(const SlotID &id, const FolderSlot &slot) {
    const auto stored = refusals_.constFind(id);
    if (stored != refusals_.cend() && (!slot.isSSH() || slot.ssh != stored->first))
        refusals_.erase(stored);
}

std::optional<QString> SSHRefusals::refusal(const SlotID &id, const FolderSlot &slot) const {
    if (!slot.isSSH())
        return std::nullopt;
    // The callback may be empty, and calling an empty std::function throws. Its problem outranks a
    // stored refusal.
    if (recordProblem_) {
        if (auto problem = recordProblem_())
            return problem;
    }
    return metRefusal(id, slot);
}

std::optional<QString> SSHRefusals::metRefusal(const SlotID &id, const FolderSlot &slot) const {
    const auto stored = refusals_.constFind(id);
    if (stored == refusals_.cend())
        return std::nullopt;
    if (!slot.isSSH() || slot.ssh != stored->first)
        return std::nullopt;
    return stored->second;
}
