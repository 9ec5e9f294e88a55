// A settings file as it comes from disk: read as a property list, taken into user defaults, read by
// the settings, written back and read again.
#include "FuzzCheck.h"

#include "Platform/FakeClock.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"

#include <memory>

namespace {

const QString kDomain = QStringLiteral("com.orlenza.Kestrune");

// The values a start keeps of a stored dictionary.
QVariantMap keptValues(const QVariantMap &stored) {
    return UserDefaults(kDomain, std::make_shared<MemoryDefaultsStorage>(stored)).storedValues();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::optional<QVariantMap> values = PropertyList::parse(FuzzCheck::bytes(data, size));
    if (!values)
        return 0;

    // What one start keeps and writes back, the next start reads the same.
    const QVariantMap first = keptValues(*values);
    const QByteArray written = PropertyList::toXml(first);
    const std::optional<QVariantMap> reread = PropertyList::parse(written);
    FuzzCheck::require(reread.has_value(), "written settings read back");
    FuzzCheck::require(PropertyList::toXml(keptValues(*reread)) == written, "settings survive a restart");

    auto storage = std::make_shared<MemoryDefaultsStorage>(*values);
    auto defaults = std::make_shared<UserDefaults>(kDomain, storage);
    SlotLabels labels(defaults);
    ArchiveSettings settings(defaults, std::make_shared<FakeClock>(), &labels);
    for (const SlotID &id : settings.slotIDs()) {
        const FolderSlot slot = settings.slot(id);
        (void)labels.label(id);
        (void)settings.suggestedSubfolder(slot);
    }
    (void)settings.nextScheduledRun();
    (void)ArchiveSettings::minutesText(settings.repeatMinutes());
    (void)settings.hasSSHSource();
    return 0;
}
