// glib names struct members "signals", which Qt defines as a keyword macro: libsecret comes first.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "Platform/SecretPasswordStore.h"

#include <memory>

namespace {

// Search, store and clear share this schema. With SECRET_SCHEMA_NONE the schema name takes part in
// matching, so an item saved under another schema name is not found even when both attributes
// agree. The entry with a null name ends the attribute list. The object is static because callers
// keep only a pointer to it.
const SecretSchema *genericSchema() {
    static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                        SECRET_SCHEMA_NONE,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// The attribute table for one item; the byte arrays must outlive the table.
struct Attributes {
    // The table is created without destroy functions, so it borrows the keys and values and frees
    // none of them: the keys are literals, the values point into the two byte arrays. Those must
    // not be changed once the table is filled.
    Attributes(const QString &service, const QString &account)
        : serviceBytes(service.toUtf8()), accountBytes(account.toUtf8()),
          table(g_hash_table_new(g_str_hash, g_str_equal), g_hash_table_unref) {
        g_hash_table_insert(table.get(), const_cast<char *>("service"), serviceBytes.data());
        g_hash_table_insert(table.get(), const_cast<char *>("account"), accountBytes.data());
    }
    // The order of these members matters: the arrays are built before the table that points into
    // them, and the table, declared last, is destroyed first.
    QByteArray serviceBytes;
    QByteArray accountBytes;
    std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> table;
};

// Takes ownership of the error and frees it, so a caller must not touch it afterwards. The
// fallback text serves only for a call that failed without setting an error.
QString takeError(GError *error, const char *fallback) {
    if (!error)
        return QString::fromUtf8(fallback);
    const QString text = QString::fromUtf8(error->message);
    g_error_free(error);
    return text;
}

// Frees the list and drops one reference on each item. A null list is glib's empty list, so the
// error path may pass it too.
void freeItems(GList *items) {
    g_list_free_full(items, g_object_unref);
}

} // namespace

PasswordReadResult SecretPasswordStore::read(const QString &service, const QString &account) {
    GError *error = nullptr;
    // The session is opened here because secrets travel through it when the search loads them.
    SecretService *secretService = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!secretService)
        return {
            PasswordReadResult::Status::error, {}, takeError(error, "the keyring service is not available")};
    std::unique_ptr<SecretService, decltype(&g_object_unref)> serviceGuard(secretService, g_object_unref);

    Attributes attributes(service, account);
    // SEARCH_ALL returns every match instead of just the first, so the loop below can pass over an
    // item it cannot read and try the next. UNLOCK may prompt the person, and LOAD_SECRETS fetches
    // the secrets along with the items.
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    GList *items = secret_service_search_sync(secretService, genericSchema(), attributes.table.get(), flags,
                                              nullptr, &error);
    // The error is tested before the empty list: a null list means "not found" only when no error
    // was set.
    if (error) {
        freeItems(items);
        return {PasswordReadResult::Status::error, {}, takeError(error, "")};
    }
    std::unique_ptr<GList, decltype(&freeItems)> itemsGuard(items, freeItems);
    if (!items)
        return {PasswordReadResult::Status::notFound, {}, {}};

    bool sawLocked = false;
    for (GList *node = items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        // Still locked after the search asked to unlock it. This is remembered for the message,
        // but a later readable item still wins.
        if (secret_item_get_locked(item)) {
            sawLocked = true;
            continue;
        }
        // Returns a reference that must be released, or null when the secret was not loaded.
        SecretValue *value = secret_item_get_secret(item);
        if (!value)
            continue;
        gsize length = 0;
        const gchar *bytes = secret_value_get(value, &length);
        // Copies by length, so zero bytes inside the secret survive. The copy must come before the
        // unref, which may free the buffer.
        QByteArray data(bytes, qsizetype(length));
        secret_value_unref(value);
        return {PasswordReadResult::Status::found, data, {}};
    }
    // An item exists but its secret could not be read: that is not "no item".
    return {PasswordReadResult::Status::error,
            {},
            sawLocked ? QStringLiteral("the keyring is locked")
                      : QStringLiteral("the stored secret could not be read")};
}

OperationResult SecretPasswordStore::store(const QString &service, const QString &account,
                                           const QByteArray &data) {
    // The default label joins both names, so service "files" and account "anna" show as "files
    // (anna)". The two-argument arg() fills both places in one pass, so a "%2" inside the service
    // name stays as it is.
    return storeWithLabel(service, account, data, QStringLiteral("%1 (%2)").arg(service, account));
}

OperationResult SecretPasswordStore::storeWithLabel(const QString &service, const QString &account,
                                                    const QByteArray &data, const QString &label) {
    Attributes attributes(service, account);
    // libsecret copies the bytes. The explicit length keeps binary data whole, where a negative
    // one would mean zero-terminated text.
    SecretValue *value = secret_value_new(data.constData(), gssize(data.size()), "application/octet-stream");
    GError *error = nullptr;
    const gboolean ok =
        secret_password_storev_binary_sync(genericSchema(), attributes.table.get(), SECRET_COLLECTION_DEFAULT,
                                           label.toUtf8().constData(), value, nullptr, &error);
    // Released before the result is looked at, so success and failure both free it.
    secret_value_unref(value);
    if (!ok || error)
        return OperationResult::failure(takeError(error, "the keyring did not store the item"));
    return OperationResult::success();
}

OperationResult SecretPasswordStore::remove(const QString &service, const QString &account) {
    Attributes attributes(service, account);
    GError *error = nullptr;
    // False without an error means there was nothing to remove.
    secret_password_clearv_sync(genericSchema(), attributes.table.get(), nullptr, &error);
    // Only a set error counts as failure, so removing the same item twice succeeds both times.
    if (error)
        return OperationResult::failure(takeError(error, ""));
    return OperationResult::success();
}
