#pragma once

#include "Settings/JsonNode.h"
#include "Settings/SSHTarget.h"
#include "Settings/SlotID.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class HostNames;

// One folder of a Backup Station's setup: the destination or a source.
struct FolderSlot {
    enum class Kind { mounted, ssh };

    std::optional<SlotID> id;
    // The "Saves to" folder name under the destination.
    std::optional<QString> subfolder;
    Kind kind = Kind::mounted;
    bool enabled = true;
    std::optional<QString> path;
    std::optional<QByteArray> bookmark;
    // The URL text by which the share holding the folder is mounted again.
    std::optional<QString> shareURL;
    // The file system's number of the folder, to notice a different folder of the same name.
    std::optional<quint64> folderID;
    std::optional<SSHTarget> ssh;

    friend bool operator==(const FolderSlot &, const FolderSlot &) = default;

    // A slot with only an id: mounted, no folder.
    static FolderSlot fresh(const SlotID &id, bool enabled = true);

    bool isSSH() const;
    bool isConfigured() const;
    QString folderName() const;
    QString savesToName() const;
    QString locationText() const;
    QString placeName() const;
    // An SSH slot whose host is this very machine (by host identity; the display name does not
    // count). Uses the shared host names.
    bool isOnThisMac() const;
    bool isOnThisMac(const HostNames &names) const;
    // The folder's path in this machine's file system, absent when there is none.
    std::optional<QString> localPath() const;
    std::optional<QString> localPath(const HostNames &names) const;

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString &raw);

    // Keys in the order "id", "subfolder", "kind", "enabled", "path", "bookmark", "shareURL",
    // "folderID", "ssh"; absent values left out.
    JsonNode toJson() const;
    static std::optional<FolderSlot> fromJson(const JsonNode &json);
    // The list as one compact JSON array (UTF-8).
    static QByteArray encodeList(const QList<FolderSlot> &list);
    // All slots or none: any malformed slot makes the whole list unreadable.
    static std::optional<QList<FolderSlot>> decodeList(const QByteArray &data, QString *error = nullptr);

    // Helpers shared with the setup checks.
    // The last component of a path: trailing "/" ignored, "/" stays "/", "" stays "".
    static QString lastPathComponent(const QString &path);
    // Leading and trailing space separators and tabs removed; line breaks kept.
    static QString trimmedBlanks(const QString &text);
};
