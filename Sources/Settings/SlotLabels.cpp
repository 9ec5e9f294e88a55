/*
 * Keeps two maps of slot names, the user's labels and the program's default labels, and stores
 * them through UserDefaults. A lookup tries the user's label, then the built-in text of a fixed
 * slot, then the stored default. Each change updates the map in memory, writes it out and only
 * then emits its signal, so a listener reads the new state. Renames also go to a replaceable
 * logger, by default SettingChangeLog.
 */
#include "Settings/SlotLabels.h"

#include "BuildInfo.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Settings/SettingChangeLog.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

const QString labelsKey = QStringLiteral("slotLabels");
const QString defaultLabelsKey = QStringLiteral("slotDefaultLabels");
const QString backupPrefix = QStringLiteral("Backup ");

QMutex labelsMutex;

// Touched only while labelsMutex is held.
std::unique_ptr<SlotLabels> &labelsSlot() {
    static std::unique_ptr<SlotLabels> slot;
    return slot;
}

// Values are stored as strings, the one type readMap accepts back.
QVariantMap toVariantMap(const SlotLabels::LabelMap &map) {
    QVariantMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

} // namespace

SlotLabels::SlotLabels(std::shared_ptr<UserDefaults> defaults, QObject *parent)
    : QObject(parent), defaults_(std::move(defaults)),
      changeLogger_([](const QString &line) { SettingChangeLog::log(line); }) {
    labels_ = readMap(labelsKey);
    defaultLabels_ = readMap(defaultLabelsKey);
}

SlotLabels &SlotLabels::shared() {
    // Held over both the test and the creation, so two first callers can't each make an instance.
    // The returned reference is used after the lock is gone.
    QMutexLocker lock(&labelsMutex);
    auto &slot = labelsSlot();
    if (!slot)
        slot = std::make_unique<SlotLabels>(
            UserDefaults::openStandard(QString::fromUtf8(BuildInfo::bundleIdentifier)));
    return *slot;
}

void SlotLabels::installShared(std::unique_ptr<SlotLabels> labels) {
    QMutexLocker lock(&labelsMutex);
    // Destroys the labels installed before, so a reference from shared must not be kept across
    // this call.
    labelsSlot() = std::move(labels);
}

SlotLabels::LabelMap SlotLabels::readMap(const QString &key) const {
    LabelMap map;
    const auto stored = defaults_->dictionaryForKey(key);
    if (!stored)
        return map;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        if (it.value().typeId() == QMetaType::QString) {
            map.insert(it.key(), it.value().toString());
        } else {
            // One bad entry must not cost the user every other name.
            Log::shared().error("settings",
                                QStringLiteral("ignored the stored slot label under \"%1\" in %2: not text")
                                    .arg(LogEscape::escaped(it.key()), key));
        }
    }
    return map;
}

QString SlotLabels::storageKey(const SlotID &id) {
    // The position in fixedIDs is the stored key, so source2 is saved under "2". Reordering that
    // list would attach saved names to other slots.
    const qsizetype index = SlotID::fixedIDs().indexOf(id);
    return index >= 0 ? QString::number(index) : id.raw;
}

std::optional<QString> SlotLabels::fixedDefaultLabel(const SlotID &id) {
    if (id == SlotID::destination())
        return QStringLiteral("Destination Backup Folder");
    if (id == SlotID::source1())
        return QStringLiteral("Backup Main Images Folder");
    if (id == SlotID::source2())
        return QStringLiteral("Backup ForWebFolder");
    if (id == SlotID::source3())
        return QStringLiteral("Backup ComposedImagesFolder");
    return std::nullopt;
}

std::optional<QString> SlotLabels::fixedShortName(const SlotID &id) {
    if (id == SlotID::destination())
        return QStringLiteral("Destination");
    if (id == SlotID::source1())
        return QStringLiteral("Main Images");
    if (id == SlotID::source2())
        return QStringLiteral("ForWeb");
    if (id == SlotID::source3())
        return QStringLiteral("ComposedImages");
    return std::nullopt;
}

QString SlotLabels::label(const SlotID &id) const {
    const auto found = labels_.constFind(storageKey(id));
    return found != labels_.cend() ? found.value() : defaultLabel(id);
}

QString SlotLabels::defaultLabel(const SlotID &id) const {
    // A fixed slot answers with its built-in text even if setDefaultLabel stored something for it.
    if (auto fixed = fixedDefaultLabel(id))
        return *fixed;
    return defaultLabels_.value(storageKey(id), QStringLiteral("Backup Source"));
}

QString SlotLabels::shortLabel(const SlotID &id) const {
    // The built-in short name holds only until the user renames the slot; after that the short
    // form comes from the user's own text.
    if (!labels_.contains(storageKey(id))) {
        if (auto fixed = fixedShortName(id))
            return *fixed;
    }
    const QString full = label(id);
    // "Backup Holiday" shortens to "Holiday". A label that is nothing but the prefix stays whole,
    // so the result isn't blank.
    if (full.startsWith(backupPrefix)) {
        const QString rest = full.mid(backupPrefix.size());
        if (!rest.isEmpty())
            return rest;
    }
    return full;
}

void SlotLabels::setLabel(const std::optional<QString> &text, const SlotID &id) {
    // Read before the map changes, for the comparison and the log line below.
    const QString before = label(id);
    const QString trimmed = text.value_or(QString()).trimmed();
    const QString key = storageKey(id);
    // A text equal to the default is not stored, so the slot goes on following its default if that
    // changes later.
    if (trimmed.isEmpty() || trimmed == defaultLabel(id))
        labels_.remove(key);
    else
        labels_.insert(key, trimmed);
    writeLabels();
    emit labelsChanged();
    const QString after = label(id);
    // Compares what is shown, so saving the same name again logs nothing. An empty logger switches
    // the lines off.
    if (after != before && changeLogger_) {
        // Labels are typed text: control characters must not split the log line.
        changeLogger_(QStringLiteral("label: \u201C") + LogEscape::escaped(before) +
                      QStringLiteral("\u201D \u2192 \u201C") + LogEscape::escaped(after) +
                      QStringLiteral("\u201D"));
    }
}

void SlotLabels::setDefaultLabel(const QString &text, const SlotID &id) {
    // Kept as given, without the trimming that setLabel does.
    defaultLabels_.insert(storageKey(id), text);
    writeDefaultLabels();
    emit defaultLabelsChanged();
}

// For an added source this also drops its own default, which leaves "Backup Source". Both maps are
// changed and written before either signal, so no listener sees one reset without the other.
void SlotLabels::resetLabel(const SlotID &id) {
    const QString key = storageKey(id);
    labels_.remove(key);
    defaultLabels_.remove(key);
    writeLabels();
    writeDefaultLabels();
    emit labelsChanged();
    emit defaultLabelsChanged();
}

void SlotLabels::setChangeLogger(std::function<void(const QString &)> logger) {
    changeLogger_ = std::move(logger);
}

void SlotLabels::writeLabels() {
    // Writes the whole map each time, so a removed label disappears from the stored dictionary
    // too.
    defaults_->set(labelsKey, toVariantMap(labels_));
}

void SlotLabels::writeDefaultLabels() {
    defaults_->set(defaultLabelsKey, toVariantMap(defaultLabels_));
}
