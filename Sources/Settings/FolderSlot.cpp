/*
 * Works out what one folder slot is called, where it lives and which local path it has, and
 * converts slots to and from JSON. The naming and path queries first look for a usable SSH target
 * and answer from ssh; without one they answer from path or shareURL. toJson and fromJson must
 * agree on every key, since encodeList and decodeList build the stored array from them. Decoding
 * is all or nothing: one malformed slot rejects the whole list.
 */
#include "Settings/FolderSlot.h"

#include "Platform/GvfsShareFolder.h"
#include "Platform/HostNames.h"
#include "Platform/MountTable.h"
#include "Platform/ShareAddress.h"
#include "Platform/ShareURL.h"
#include "Settings/HostIdentity.h"

#include <QDir>

namespace {

// A tab is a control character, not a space separator, so it needs its own test. Line breaks pass
// neither test and count as text.
bool isBlank(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// A value under key, with null treated as absent.
const JsonNode *present(const JsonNode &object, const QString &key) {
    const JsonNode *value = object.member(key);
    return value && !value->isNull() ? value : nullptr;
}

} // namespace

FolderSlot FolderSlot::fresh(const SlotID &id, bool enabled) {
    FolderSlot slot;
    slot.id = id;
    slot.enabled = enabled;
    return slot;
}

// Trailing slashes are skipped first: "/data/photos//" has 14 characters, end drops to 12, the
// slash before it is at 5, and the 6 characters from index 6 give "photos". A path of slashes
// alone gives "/".
QString FolderSlot::lastPathComponent(const QString &path) {
    if (path.isEmpty())
        return path;
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    if (end == 0)
        return QStringLiteral("/");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    // Without any slash, lastIndexOf gives -1, so the text is taken from index 0.
    return path.mid(slash + 1, end - slash - 1);
}

QString FolderSlot::trimmedBlanks(const QString &text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    // Stopping at start keeps the length at zero or more, so text made only of blanks gives an
    // empty string.
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Both parts are needed: fromJson accepts kind "ssh" without a target, and such a slot is then
// handled by its path. The other methods rely on this check before they dereference ssh.
bool FolderSlot::isSSH() const {
    return kind == Kind::ssh && ssh.has_value();
}

bool FolderSlot::isConfigured() const {
    return isSSH() || (path && !path->isEmpty());
}

QString FolderSlot::folderName() const {
    if (isSSH())
        return lastPathComponent(ssh->remotePath);
    if (!path)
        return {};
    const QString last = lastPathComponent(*path);
    // The root of a GVfs share is a folder named after the mount ("smb-share:server=…,share=photos");
    // it goes by the share's own name, as a mounted volume goes by its name. Only in GVfs's folder:
    // anywhere else such a name is just a folder's name.
    const std::optional<QString> shareFolder =
        GvfsShareFolder::shareFolderOf(*path, MountTable::defaultGvfsFolder());
    // Only the share's root matches; a folder deeper inside keeps its own last component.
    // cleanPath removes a trailing slash that would otherwise spoil the comparison.
    if (shareFolder && *shareFolder == QDir::cleanPath(*path)) {
        if (const std::optional<GvfsShareFolder::Share> share = GvfsShareFolder::parse(last))
            return share->share;
    }
    return last;
}

// A subfolder of blanks alone counts as unset and falls back to the folder's name, which is itself
// empty when no path is set.
QString FolderSlot::savesToName() const {
    if (subfolder) {
        const QString trimmed = trimmedBlanks(*subfolder);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return folderName();
}

QString FolderSlot::locationText() const {
    if (isSSH())
        return ssh->user + QLatin1Char('@') + ssh->displayName + QLatin1Char(':') + ssh->remotePath;
    return path.value_or(QString());
}

QString FolderSlot::placeName() const {
    if (isSSH())
        return ssh->displayName;
    if (!shareURL)
        return QStringLiteral("This computer");
    // The station name is preferred, then the host from the address; the generic word remains when
    // neither can be read.
    if (auto station = ShareURL::stationName(*shareURL))
        return *station;
    if (auto host = ShareURL::decodedHost(*shareURL))
        return *host;
    return QStringLiteral("network");
}

bool FolderSlot::isOnThisMac() const {
    return isOnThisMac(*HostIdentity::shared());
}

// Tells whether an SSH target points back at this computer, so a plain local folder also gives
// false.
bool FolderSlot::isOnThisMac(const HostNames &names) const {
    if (!isSSH())
        return false;
    return HostIdentity::isThisMachine(ssh->host, names);
}

std::optional<QString> FolderSlot::localPath() const {
    return localPath(*HostIdentity::shared());
}

std::optional<QString> FolderSlot::localPath(const HostNames &names) const {
    // An SSH slot that leads back here is reached directly through its remotePath. One for another
    // host falls back to path, and an unset or empty result becomes nullopt.
    const std::optional<QString> chosen = isOnThisMac(names) ? std::optional<QString>(ssh->remotePath) : path;
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    return chosen;
}

// These strings are the stored form and must match kindFromRawValue; a kind it doesn't know makes
// fromJson fail.
QString FolderSlot::rawValue(Kind kind) {
    return kind == Kind::ssh ? QStringLiteral("ssh") : QStringLiteral("mounted");
}

std::optional<FolderSlot::Kind> FolderSlot::kindFromRawValue(const QString &raw) {
    if (raw == QLatin1String("mounted"))
        return Kind::mounted;
    if (raw == QLatin1String("ssh"))
        return Kind::ssh;
    return std::nullopt;
}

// Unset optional fields are left out, while kind and enabled are always written because fromJson
// requires them.
JsonNode FolderSlot::toJson() const {
    JsonNode object = JsonNode::makeObject();
    if (id)
        object.insert(QStringLiteral("id"),
                      JsonNode::makeObject({{QStringLiteral("raw"), JsonNode::makeString(id->raw)}}));
    if (subfolder)
        object.insert(QStringLiteral("subfolder"), JsonNode::makeString(*subfolder));
    object.insert(QStringLiteral("kind"), JsonNode::makeString(rawValue(kind)));
    object.insert(QStringLiteral("enabled"), JsonNode::makeBool(enabled));
    if (path)
        object.insert(QStringLiteral("path"), JsonNode::makeString(*path));
    if (bookmark)
        object.insert(QStringLiteral("bookmark"),
                      JsonNode::makeString(QString::fromLatin1(bookmark->toBase64())));
    if (shareURL)
        // A password typed into a share address must never reach the stored settings.
        object.insert(QStringLiteral("shareURL"),
                      JsonNode::makeString(ShareAddress::withoutPassword(*shareURL)));
    if (folderID)
        object.insert(QStringLiteral("folderID"), JsonNode::makeUnsigned(*folderID));
    if (ssh)
        object.insert(QStringLiteral("ssh"), ssh->toJson());
    return object;
}

std::optional<FolderSlot> FolderSlot::fromJson(const JsonNode &json) {
    if (!json.isObject())
        return std::nullopt;
    FolderSlot slot;

    if (const JsonNode *id = present(json, QStringLiteral("id"))) {
        const JsonNode *raw = id->isObject() ? id->member(QStringLiteral("raw")) : nullptr;
        if (!raw || !raw->isString())
            return std::nullopt;
        slot.id = SlotID{raw->text()};
    }
    if (const JsonNode *subfolder = present(json, QStringLiteral("subfolder"))) {
        if (!subfolder->isString())
            return std::nullopt;
        slot.subfolder = subfolder->text();
    }
    // Read without present because it is required: a missing or null kind fails the slot, and so
    // does a missing or null enabled.
    const JsonNode *kind = json.member(QStringLiteral("kind"));
    if (!kind || !kind->isString())
        return std::nullopt;
    const auto kindValue = kindFromRawValue(kind->text());
    if (!kindValue)
        return std::nullopt;
    slot.kind = *kindValue;
    const JsonNode *enabled = json.member(QStringLiteral("enabled"));
    if (!enabled || !enabled->isBool())
        return std::nullopt;
    slot.enabled = enabled->toBool();
    if (const JsonNode *path = present(json, QStringLiteral("path"))) {
        if (!path->isString())
            return std::nullopt;
        slot.path = path->text();
    }
    if (const JsonNode *bookmark = present(json, QStringLiteral("bookmark"))) {
        if (!bookmark->isString())
            return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(bookmark->text().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        // Qt's decoder accepts missing padding, so the length is checked as well: "QUI=" passes,
        // while "QUI" decodes but is rejected for its 3 characters.
        if (!decoded || bookmark->text().size() % 4 != 0)
            return std::nullopt;
        slot.bookmark = *decoded;
    }
    if (const JsonNode *shareURL = present(json, QStringLiteral("shareURL"))) {
        // An empty address is malformed here, whereas an empty path or subfolder is accepted.
        if (!shareURL->isString() || shareURL->text().isEmpty())
            return std::nullopt;
        slot.shareURL = shareURL->text();
    }
    if (const JsonNode *folderID = present(json, QStringLiteral("folderID"))) {
        const auto value = folderID->toUInt64();
        if (!value)
            return std::nullopt;
        slot.folderID = *value;
    }
    // Read whatever the kind is, so a mounted slot keeps a stored target through a save and load.
    if (const JsonNode *ssh = present(json, QStringLiteral("ssh"))) {
        auto target = SSHTarget::fromJson(*ssh);
        if (!target)
            return std::nullopt;
        slot.ssh = *target;
    }
    return slot;
}

QByteArray FolderSlot::encodeList(const QList<FolderSlot> &list) {
    JsonNode array = JsonNode::makeArray();
    for (const FolderSlot &slot : list)
        array.append(slot.toJson());
    return array.serialize();
}

// An empty array gives an empty list and unreadable data gives nullopt, so callers can tell them
// apart. The error pointer may be null.
std::optional<QList<FolderSlot>> FolderSlot::decodeList(const QByteArray &data, QString *error) {
    const auto root = JsonNode::parse(data, error);
    if (!root)
        return std::nullopt;
    if (!root->isArray()) {
        if (error)
            *error = QStringLiteral("not a JSON array");
        return std::nullopt;
    }
    QList<FolderSlot> list;
    for (qsizetype i = 0; i < root->items().size(); ++i) {
        auto slot = fromJson(root->items().at(i));
        if (!slot) {
            if (error)
                *error = QStringLiteral("slot %1 is malformed").arg(i);
            return std::nullopt;
        }
        list.append(*slot);
    }
    return list;
}
