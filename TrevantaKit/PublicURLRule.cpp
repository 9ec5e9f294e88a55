/*
 * Writes a rule to a JSON object and reads it back under the same five keys. Reading is all or
 * nothing: a missing key yields an undefined value, which fails the type test just as a wrong type
 * does, and the caller gets no rule. Empty strings and empty lists pass, as only types are tested.
 */
#include "TrevantaKit/PublicURLRule.h"

#include <QJsonArray>

namespace TrevantaKit {

namespace {

std::optional<QStringList> stringList(const QJsonValue &value) {
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &element : value.toArray()) {
        // One element of another type rejects the whole list, so a rule is never applied with a
        // host or root silently left out.
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

} // namespace

QJsonObject PublicURLRule::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("directoryIndexBase"), directoryIndexBase);
    object.insert(QStringLiteral("directoryIndexRoot"), directoryIndexRoot);
    object.insert(QStringLiteral("hosts"), QJsonArray::fromStringList(hosts));
    object.insert(QStringLiteral("publicBase"), publicBase);
    object.insert(QStringLiteral("webRoots"), QJsonArray::fromStringList(webRoots));
    return object;
}

std::optional<PublicURLRule> PublicURLRule::fromJson(const QJsonObject &object) {
    const std::optional<QStringList> hosts = stringList(object.value(QStringLiteral("hosts")));
    const std::optional<QStringList> webRoots = stringList(object.value(QStringLiteral("webRoots")));
    const QJsonValue publicBase = object.value(QStringLiteral("publicBase"));
    const QJsonValue indexBase = object.value(QStringLiteral("directoryIndexBase"));
    const QJsonValue indexRoot = object.value(QStringLiteral("directoryIndexRoot"));
    if (!hosts || !webRoots || !publicBase.isString() || !indexBase.isString() || !indexRoot.isString())
        return std::nullopt;
    // The values follow the declaration order of the members. Several are of type QString, so
    // reordering the struct would swap them here without a compile error.
    return PublicURLRule{*hosts, publicBase.toString(), *webRoots, indexBase.toString(),
                         indexRoot.toString()};
}

} // namespace TrevantaKit
