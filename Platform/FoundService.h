#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One service announced on the local network.
struct FoundService {
    QString name;
    QString type;
    QString domain;

    bool operator==(const FoundService &) const = default;
};

Q_DECLARE_METATYPE(FoundService)
