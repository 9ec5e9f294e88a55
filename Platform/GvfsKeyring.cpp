// glib names struct members "signals", which Qt defines as a keyword macro: libsecret comes first.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "Platform/GvfsKeyring.h"

#include "Platform/ShareURL.h"

#include <QByteArray>
#include <QList>

#include <memory>

namespace {

// Frees the list and drops the reference it holds on each item, so an item picked from the list is
// valid only while the list lives.
struct ItemsFree {
    void operator()(GList *items) const { g_list_free_full(items, g_object_unref); }
};

struct TableFree {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};

} // namespace

// Turns the address into search attributes, lets the keyring list the matching items, then picks
// one and reads its "user" attribute. An address without a readable host, a failed search and an
// empty result all give nothing.
std::optional<QString> GvfsKeyring::storedUser(const QString &shareURL) {
    const std::optional<QString> host = ShareURL::decodedHost(shareURL);
    if (!host)
        return std::nullopt;
    // GVfs keeps an IPv6 server in brackets, as its mount names it.
    const QString server =
        host->contains(QLatin1Char(':')) ? QLatin1Char('[') + *host + QLatin1Char(']') : *host;
    // The attribute table stores bare pointers into these four arrays and copies nothing, so they
    // must stay alive and unchanged until the search has returned.
    QByteArray serverBytes = server.toUtf8();
    QByteArray portBytes;
    QByteArray userBytes;
    QByteArray domainBytes;
    if (const std::optional<QString> port = ShareURL::portText(shareURL))
        portBytes = port->toUtf8();
    if (const std::optional<QString> authority = ShareURL::authority(shareURL)) {
        if (const std::optional<QString> info = ShareURL::userInfo(*authority)) {
            // "domain;user:password": only the names count.
            QString names = info->left(info->indexOf(QLatin1Char(':')) < 0 ? info->size()
                                                                           : info->indexOf(QLatin1Char(':')));
            const qsizetype semicolon = names.indexOf(QLatin1Char(';'));
            if (semicolon >= 0) {
                // A name that cannot be decoded becomes empty and is then left out of the search,
                // which widens it instead of ending it.
                domainBytes = ShareURL::percentDecoded(names.left(semicolon)).value_or(QString()).toUtf8();
                names = names.mid(semicolon + 1);
            }
            userBytes = ShareURL::percentDecoded(names).value_or(QString()).toUtf8();
        }
    }

    std::unique_ptr<GHashTable, TableFree> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char *>("server"), serverBytes.data());
    g_hash_table_insert(attributes.get(), const_cast<char *>("protocol"), const_cast<char *>("smb"));
    // The search matches items that carry at least the given attributes. Leaving out an unnamed
    // port, user or domain therefore finds items with any value there, while an empty string would
    // have to match literally.
    if (!portBytes.isEmpty())
        g_hash_table_insert(attributes.get(), const_cast<char *>("port"), portBytes.data());
    if (!userBytes.isEmpty())
        g_hash_table_insert(attributes.get(), const_cast<char *>("user"), userBytes.data());
    if (!domainBytes.isEmpty())
        g_hash_table_insert(attributes.get(), const_cast<char *>("domain"), domainBytes.data());

    GError *error = nullptr;
    // Without SECRET_SEARCH_ALL at most one match would come back, leaving nothing to choose from.
    // The flags for unlocking and for loading secrets stay unset, so locked items are matched by
    // their attributes alone.
    std::unique_ptr<GList, ItemsFree> items(secret_service_search_sync(
        nullptr, SECRET_SCHEMA_COMPAT_NETWORK, attributes.get(), SECRET_SEARCH_ALL, nullptr, &error));
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    // GVfs takes the least specific item, and of equals the most recently changed one.
    SecretItem *best = nullptr;
    guint bestSize = 0;
    guint64 bestModified = 0;
    for (GList *entry = items.get(); entry; entry = entry->next) {
        auto *item = SECRET_ITEM(entry->data);
        GHashTable *found = secret_item_get_attributes(item);
        const guint size = g_hash_table_size(found);
        g_hash_table_unref(found);
        const guint64 modified = secret_item_get_modified(item);
        // Items with 5, 4 and 4 attributes, the last two changed at 10 and 20, end with the third:
        // 4 beats 5, then 20 beats 10. On a full tie the earlier one stays.
        if (!best || size < bestSize || (size == bestSize && modified > bestModified)) {
            best = item;
            bestSize = size;
            bestModified = modified;
        }
    }
    if (!best)
        return std::nullopt;
    std::unique_ptr<GHashTable, TableFree> found(secret_item_get_attributes(best));
    const auto *user = static_cast<const char *>(g_hash_table_lookup(found.get(), "user"));
    // An item without a user name gives an empty string, not nothing, so the caller can still tell
    // that a login is kept.
    return user ? QString::fromUtf8(user) : QString();
}
