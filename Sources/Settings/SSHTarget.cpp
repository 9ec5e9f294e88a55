/*
 * Turns an SSH target into a JSON object and back. Reading collects the required texts first and
 * gives up if one is absent, so a half-filled target is never returned.
 */
#include "Settings/SSHTarget.h"

namespace {

// Absent when the key is missing or its value is not a string, null included. An empty string
// counts as present.
std::optional<QString> requiredText(const JsonNode &object, const QString &key) {
    const JsonNode *value = object.member(key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->text();
}

} // namespace

JsonNode SSHTarget::toJson() const {
    JsonNode object = JsonNode::makeObject();
    object.insert(QStringLiteral("user"), JsonNode::makeString(user));
    object.insert(QStringLiteral("host"), JsonNode::makeString(host));
    if (port)
        object.insert(QStringLiteral("port"), JsonNode::makeInteger(*port));
    object.insert(QStringLiteral("displayName"), JsonNode::makeString(displayName));
    object.insert(QStringLiteral("remotePath"), JsonNode::makeString(remotePath));
    return object;
}

std::optional<SSHTarget> SSHTarget::fromJson(const JsonNode &json) {
    if (!json.isObject())
        return std::nullopt;
    SSHTarget target;
    const auto user = requiredText(json, QStringLiteral("user"));
    const auto host = requiredText(json, QStringLiteral("host"));
    const auto displayName = requiredText(json, QStringLiteral("displayName"));
    const auto remotePath = requiredText(json, QStringLiteral("remotePath"));
    if (!user || !host || !displayName || !remotePath)
        return std::nullopt;
    target.user = *user;
    target.host = *host;
    target.displayName = *displayName;
    target.remotePath = *remotePath;
    // A missing port and a null port both leave the field unset. Any other value must be a whole
    // number: a quoted "22" or a 22.5 makes the entire target unreadable instead of dropping the
    // port.
    if (const JsonNode *port = json.member(QStringLiteral("port")); port && !port->isNull()) {
        const auto value = port->toInt64();
        if (!value)
            return std::nullopt;
        target.port = *value;
    }
    return target;
}
