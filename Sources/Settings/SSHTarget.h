#pragma once

#include "Settings/JsonNode.h"

#include <QString>

#include <optional>

// A folder on another computer reached over SSH: the login, the machine and the folder's path.
struct SSHTarget {
    QString user;
    // The network name used to connect.
    QString host;
    std::optional<qint64> port;
    // The machine's name as shown to the user; never used to decide where to connect.
    QString displayName;
    QString remotePath;

    friend bool operator==(const SSHTarget &, const SSHTarget &) = default;

    // {"user", "host", "port" (left out when absent), "displayName", "remotePath"} in this order.
    JsonNode toJson() const;
    // Absent when a required key is missing or a value has the wrong type; null counts as absent.
    static std::optional<SSHTarget> fromJson(const JsonNode &json);
};
