// The stored slot list: its JSON text read, written and read again, and taken in by the settings,
// which repair it and write it back.
#include "FuzzCheck.h"

#include "Platform/FakeClock.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/FolderSlot.h"
#include "Settings/JsonNode.h"
#include "Settings/SlotLabels.h"

#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray text = FuzzCheck::bytes(data, size);

    // Every JSON text the reader takes is written back to a text that reads the same.
    if (const std::optional<JsonNode> node = JsonNode::parse(text)) {
        const std::optional<JsonNode> again = JsonNode::parse(node->serialize());
        FuzzCheck::require(again.has_value(), "written JSON reads back");
        FuzzCheck::require(*again == *node, "JSON survives writing and reading");
    }

    if (const std::optional<QList<FolderSlot>> list = FolderSlot::decodeList(text)) {
        // Writing drops share passwords; after that, writing and reading change nothing.
        const std::optional<QList<FolderSlot>> again = FolderSlot::decodeList(FolderSlot::encodeList(*list));
        FuzzCheck::require(again.has_value() && again->size() == list->size(), "written slots read back");
        FuzzCheck::require(FolderSlot::decodeList(FolderSlot::encodeList(*again)) == again,
                           "slots survive writing and reading");
        for (const FolderSlot &slot : *list) {
            (void)slot.folderName();
            (void)slot.locationText();
        }
    }

    auto storage =
        std::make_shared<MemoryDefaultsStorage>(QVariantMap{{QStringLiteral("slots"), QByteArray(text)}});
    auto defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"), storage);
    SlotLabels labels(defaults);
    ArchiveSettings settings(defaults, std::make_shared<FakeClock>(), &labels);
    const QVariant stored = storage->contents().value(QStringLiteral("slots"));
    const std::optional<QList<FolderSlot>> repaired = FolderSlot::decodeList(stored.toByteArray());
    FuzzCheck::require(repaired.has_value(), "the settings write a slot list they can read");
    FuzzCheck::require(ArchiveSettings::normalizedSlots(settings.slotList()) == settings.slotList(),
                       "a repaired slot list needs no further repair");
    return 0;
}
