#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <variant>

// A stored value the command line may set, with its type and the values it takes; what the settings
// would read as something else (a role no start knows, a number that reads as 0) is refused.
struct SettableDefault {
    enum class Kind { choice, wholeNumber, boolean };

    QString key;
    Kind kind = Kind::wholeNumber;
    qint64 minimum = 0;
    qint64 maximum = 0;
    // The texts a choice takes, stored as they stand.
    QStringList choices;

    static const SettableDefault *find(const QList<SettableDefault> &list, const QString &key);

    // The value to store for `text`, or the words that refuse it.
    std::variant<QVariant, QString> parse(const QString &text) const;
    // What it takes, as "backupStation or remoteStation".
    QString takes() const;
    // Every key with what it takes, one per line, indented.
    static QString listText(const QList<SettableDefault> &list);
};
