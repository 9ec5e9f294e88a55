/*
 * Judges whether the chosen folders can be backed up and words each objection as a sentence. The
 * constructor gives the coarse state from which slots are configured, while problems turns every
 * usable source into an entry with a comparison key and checks entries one by one, in pairs and
 * against the destination. Questions to the file system about local folders go through the
 * FolderLook handed in, so the same rules run on live answers or on ones gathered earlier. Folders
 * on mounted shares are also compared by server and place, using the names ServerNames knows.
 */
#include "Settings/SetupState.h"

#include "Platform/GvfsShareFolder.h"
#include "Platform/MountTable.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/FolderSlot.h"
#include "Settings/ServerNames.h"
#include "Settings/SlotLabels.h"
#include "Settings/VolumeLocality.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString chooseDestination = QStringLiteral("Choose a destination backup folder.");

struct SourceEntry {
    SlotID id;
    QString key;
    QString savesTo;
    bool isSSH = false;
    // For a folder on a mounted share: its place on the share and the names of the share's server,
    // which are the same whatever address the share was mounted by (each address mounts it at a
    // path of its own).
    std::optional<QString> sharePlace;
    QSet<QString> shareServers;
};

bool usable(const FolderSlot &slot) {
    return slot.enabled && slot.isConfigured();
}

QString sshComparisonKey(const SSHTarget &target) {
    QString path = target.remotePath;
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    // The length check leaves the root "/" as it is.
    if (path.size() >= 2 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QStringLiteral("ssh://") + target.host.toLower() + path;
}

// Whether `inner` lies inside `outer` (both lower-cased by the caller).
bool isInside(const QString &inner, const QString &outer) {
    // The closing slash makes the match end at a folder boundary: "/data/photos2" is not inside
    // "/data/photos", and no folder is inside itself. A root "/" already ends in one and gets no
    // second.
    const QString prefix = outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/');
    return inner.startsWith(prefix);
}

// Whether two entries are folders on one share of one server.
bool onOneShare(const SourceEntry &a, const SourceEntry &b) {
    // Local and SSH entries have no sharePlace, so they never match here. Overlapping name sets
    // are enough, as one side may know the server by name and the other by address.
    return a.sharePlace && b.sharePlace && a.shareServers.intersects(b.shareServers);
}

bool sameFolder(const SourceEntry &a, const SourceEntry &b) {
    return a.key == b.key || (onOneShare(a, b) && *a.sharePlace == *b.sharePlace);
}

// Looks in both directions and ignores case, whereas sameFolder compares exactly.
bool nested(const SourceEntry &a, const SourceEntry &b) {
    const auto either = [](const QString &one, const QString &other) {
        return isInside(one.toLower(), other.toLower()) || isInside(other.toLower(), one.toLower());
    };
    return either(a.key, b.key) || (onOneShare(a, b) && either(*a.sharePlace, *b.sharePlace));
}

} // namespace

SetupState::SetupState(const ArchiveSettings &settings, bool destinationOnly) {
    const bool hasDestination = settings.slot(SlotID::destination()).isConfigured();
    if (destinationOnly) {
        // A station that only receives is never noSource or notSetUp; the destination alone
        // decides.
        value_ = hasDestination ? setUp : noDestination;
        return;
    }
    // One usable source is enough. A source that is switched off or has no folder does not count.
    for (const SlotID &id : settings.sourceIDs()) {
        if (usable(settings.slot(id))) {
            value_ = hasDestination ? setUp : noDestination;
            return;
        }
    }
    value_ = hasDestination ? noSource : notSetUp;
}

// The texts are sentence endings: problems puts the slot's label and "Saves to" in front of them.
std::optional<QString> SetupState::subfolderNameProblem(const QString &name) {
    const QString trimmed = FolderSlot::trimmedBlanks(name);
    if (trimmed.isEmpty())
        return QStringLiteral("needs a folder name.");
    if (trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char(':')))
        return QStringLiteral("can\u2019t contain / or :.");
    if (trimmed.startsWith(QLatin1Char('.')))
        return QStringLiteral("can\u2019t start with a dot (it would be hidden).");
    return std::nullopt;
}

QString SetupState::localComparisonKey(const QString &path) {
    return localComparisonKey(path, MountTable::defaultGvfsFolder());
}

QString SetupState::localComparisonKey(const QString &path, const QString &gvfsFolder) {
    const QString standardized = QDir::cleanPath(path);
    // Must come before canonicalFilePath, which would touch the share.
    if (GvfsShareFolder::shareFolderOf(standardized, gvfsFolder))
        return standardized;
    // canonicalFilePath is empty when the path does not exist, for instance a folder not yet
    // created.
    const QString canonical = QFileInfo(standardized).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // Resolve the part that exists and keep the rest as written.
    QString existing = standardized;
    QStringList rest;
    // Steps up one folder at a time until one resolves. With "/link" pointing to "/disk" and
    // nothing below it, "/link/new/a" collects "a", then "new", resolves "/link" and returns
    // "/disk/new/a".
    while (!existing.isEmpty() && existing != QLatin1String("/")) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        // A relative path has no slash left at its first part; it is returned as cleaned.
        if (slash < 0)
            break;
        rest.prepend(existing.mid(slash + 1));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
        const QString resolved = QFileInfo(existing).canonicalFilePath();
        if (!resolved.isEmpty()) {
            QString key = resolved;
            for (const QString &part : rest) {
                // Only a resolved root already ends in a slash; adding another would give "//new"
                // and break comparisons.
                if (!key.endsWith(QLatin1Char('/')))
                    key += QLatin1Char('/');
                key += part;
            }
            return key;
        }
    }
    return standardized;
}

SetupState::FolderLook SetupState::directLook() {
    return {[](const QString &path) { return localComparisonKey(path); },
            [](const QString &path) { return VolumeLocality::volumeIsLocal(path); }};
}

// The order of the sections is the order of the list. Sources that are off or without a folder are
// left out from section 3 on, so they can't clash with anything.
QStringList SetupState::problems(const ArchiveSettings &settings, const FolderLook &look) {
    const SlotLabels &labels = settings.slotLabels();
    QStringList problems;

    // 1. The destination.
    const FolderSlot destination = settings.slot(SlotID::destination());
    const bool destinationHasPath = destination.path && !destination.path->isEmpty();
    // An SSH destination without a local path passes here, and the checks that need a path skip
    // it.
    if (!destination.isSSH() && !destinationHasPath) {
        problems.append(chooseDestination);
    } else if (destinationHasPath &&
               // A folder on a GVfs share is known to be one without asking its server.
               (GvfsShareFolder::onPath(*destination.path) || !look.volumeIsLocal(*destination.path))) {
        problems.append(
            QStringLiteral("The destination must be on this computer's own disk, not a network share."));
    }

    // 2. Sources switched on without a folder.
    const QList<SlotID> sourceIDs = settings.sourceIDs();
    for (const SlotID &id : sourceIDs) {
        const FolderSlot slot = settings.slot(id);
        if (slot.enabled && !slot.isConfigured())
            problems.append(QStringLiteral("Choose a folder for ") + labels.shortLabel(id) +
                            QLatin1Char('.'));
    }

    // 3. The sources that take part, and their "Saves to" names.
    QList<SourceEntry> entries;
    for (const SlotID &id : sourceIDs) {
        const FolderSlot slot = settings.slot(id);
        if (!usable(slot))
            continue;
        SourceEntry entry{id, {}, slot.savesToName(), slot.isSSH(), std::nullopt, {}};
        entry.key = slot.isSSH() ? sshComparisonKey(*slot.ssh) : look.comparisonKey(*slot.path);
        if (!slot.isSSH()) {
            // The place on the share is kept beside the key, because one share mounted by name and
            // by address has two paths and so two different keys.
            if (const auto onShare = GvfsShareFolder::placeOnPath(*slot.path)) {
                entry.sharePlace = onShare->place;
                entry.shareServers = ServerNames::of(onShare->server);
            }
        }
        entries.append(entry);
    }
    for (const SourceEntry &entry : entries) {
        if (auto problem = subfolderNameProblem(entry.savesTo))
            problems.append(labels.shortLabel(entry.id) + QStringLiteral(": \u201CSaves to\u201D ") +
                            *problem);
    }

    // 4. Pairs of sources.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Starting at i + 1 visits each pair once and never compares an entry with itself.
        for (qsizetype j = i + 1; j < entries.size(); ++j) {
            const SourceEntry &a = entries.at(i);
            const SourceEntry &b = entries.at(j);
            const QString pair = labels.shortLabel(a.id) + QStringLiteral(" and ") + labels.shortLabel(b.id);
            // The chain reports at most one problem per pair, the gravest first: two entries for
            // one folder with equal "Saves to" names yield only the "same folder" sentence.
            if (sameFolder(a, b)) {
                problems.append(pair + QStringLiteral(" are the same folder."));
            } else if (nested(a, b)) {
                problems.append(
                    pair + QStringLiteral(" are inside one another \u2014 files would be backed up twice."));
            } else if (a.savesTo.compare(b.savesTo, Qt::CaseInsensitive) == 0) {
                problems.append(
                    pair + QStringLiteral(" both save into \u201C") + a.savesTo +
                    QStringLiteral("\u201D \u2014 they would merge into one backup folder. Give one a "
                                   "different \u201CSaves to\u201D folder."));
            }
        }
    }

    // 5. The destination against the local sources.
    if (destinationHasPath) {
        const QString key = look.comparisonKey(*destination.path);
        const QString lowerKey = key.toLower();
        for (const SourceEntry &entry : entries) {
            // An SSH source is on another host's path, which says nothing about a local
            // destination.
            if (entry.isSSH)
                continue;
            const QString label = labels.shortLabel(entry.id);
            const QString entryKey = entry.key.toLower();
            // Equality is tested with case, containment without: "/Data/in" counts as inside
            // "/data".
            if (key == entry.key)
                problems.append(QStringLiteral("The destination is the same folder as ") + label +
                                QLatin1Char('.'));
            else if (isInside(lowerKey, entryKey))
                problems.append(QStringLiteral("The destination is inside ") + label + QLatin1Char('.'));
            else if (isInside(entryKey, lowerKey))
                problems.append(label + QStringLiteral(" is inside the destination."));
        }
    }
    return problems;
}

// Builds the sentences word for word as problems does, so its results can be looked up in this
// set; change the wording in both places. Every source is covered, whether switched on or not.
QSet<QString> SetupState::setupMessages(const ArchiveSettings &settings) {
    const SlotLabels &labels = settings.slotLabels();
    QSet<QString> messages{chooseDestination};
    for (const SlotID &id : settings.sourceIDs())
        messages.insert(QStringLiteral("Choose a folder for ") + labels.shortLabel(id) + QLatin1Char('.'));
    return messages;
}
