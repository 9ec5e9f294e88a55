#pragma once

#include <QString>
#include <QStringList>

// Posts notifications to the person. A post replaces the shown notification with the same identifier.
class UserNotifier {
public:
    virtual ~UserNotifier() = default;
    virtual void post(const QString &identifier, const QString &title, const QString &body) = 0;
    virtual void remove(const QStringList &identifiers) = 0;
};
