/*
 * Sets the role through the defaults, then loads the stored values through a separate reader and
 * compares, so success rests on what was stored and not on what the defaults object holds in
 * memory. A failure does not put the earlier role back.
 */
#include "RemoteStation/StationRoleStore.h"

#include "Platform/DefaultsStorage.h"
#include "Platform/UserDefaults.h"

StationRoleStore::StationRoleStore(std::shared_ptr<UserDefaults> defaults,
                                   std::shared_ptr<DefaultsStorage> storage)
    : defaults_(std::move(defaults)), storage_(std::move(storage)) {}

OperationResult StationRoleStore::write(StationRole role) {
    const QString raw = StationRoles::rawValue(role);
    defaults_->set(StationRoles::defaultsKey, raw);
    const DefaultsStorage::LoadResult stored = storage_->load();
    if (!stored.ok)
        return OperationResult::failure(stored.errorText);
    const QVariant value = stored.values.value(StationRoles::defaultsKey);
    if (!value.isValid())
        return OperationResult::failure(QStringLiteral("the role was not stored"));
    // The type is checked as well, since toString() also converts values that are not strings.
    if (value.typeId() != QMetaType::QString || value.toString() != raw)
        return OperationResult::failure(
            QStringLiteral("the stored role reads back as “%1”").arg(value.toString()));
    return OperationResult::success();
}
