/*
 * Supplies the parts that the settings tests share. Data flows from preload() into an in-memory
 * domain, through the defaults made on top of it, into the store that make() returns; change lines
 * come back through the hook set by makeWithHook(). preload() must come before make(), and
 * storedSlots() needs the defaults that make() creates.
 */
#pragma once

#include "Platform/FakeClock.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"

#include "LogCapture.h"
#include "TempHome.h"

#include <QStringList>

#include <memory>

// A settings store over an in-memory domain with a clock that stands still, labels of its own and
// every change line collected.
class SettingsFixture : public TempHomeTest {
protected:
    void SetUp() override {
        storage = std::make_shared<MemoryDefaultsStorage>();
        clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 10), QTime(9, 30), Qt::UTC));
        logs = std::make_unique<LogCapture>();
    }
    void TearDown() override { logs.reset(); }

    // Puts values in the domain before the store is made.
    void preload(const QVariantMap &values) {
        storage = std::make_shared<MemoryDefaultsStorage>(values);
        // Without this, make() would reuse defaults that still read the old storage.
        defaults.reset();
    }

    // The reference is valid until the next call, which replaces the store. Defaults are kept
    // between calls, so a second store sees what the first one wrote.
    ArchiveSettings &make() {
        if (!defaults)
            defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"), storage);
        labels = std::make_unique<SlotLabels>(defaults);
        labels->setChangeLogger([this](const QString &line) { labelLines.append(line); });
        settings = std::make_unique<ArchiveSettings>(defaults, clock, labels.get());
        return *settings;
    }

    ArchiveSettings &makeWithHook() {
        make();
        settings->setOnChange([this](const QString &line) { lines.append(line); });
        return *settings;
    }

    // The slot list as stored right now.
    QList<FolderSlot> storedSlots() const {
        // A missing list and one that cannot be decoded both come back empty.
        const auto data = defaults->dataForKey(QStringLiteral("slots"));
        if (!data)
            return {};
        return FolderSlot::decodeList(*data).value_or(QList<FolderSlot>());
    }

    static FolderSlot localSlot(const QString &path, std::optional<QString> subfolder = std::nullopt) {
        FolderSlot slot;
        slot.path = path;
        slot.subfolder = std::move(subfolder);
        return slot;
    }

    static FolderSlot sshSlot(const QString &host, const QString &remotePath,
                              const QString &displayName = {}) {
        FolderSlot slot;
        slot.kind = FolderSlot::Kind::ssh;
        slot.ssh = SSHTarget{QStringLiteral("me"), host, std::nullopt,
                             displayName.isEmpty() ? host : displayName, remotePath};
        return slot;
    }

    std::shared_ptr<MemoryDefaultsStorage> storage;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<UserDefaults> defaults;
    std::unique_ptr<SlotLabels> labels;
    // Declared after labels, so it is destroyed first and its bare pointer to them does not
    // dangle.
    std::unique_ptr<ArchiveSettings> settings;
    std::unique_ptr<LogCapture> logs;
    QStringList lines;
    QStringList labelLines;
};
