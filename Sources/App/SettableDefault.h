#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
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

    // Why a value is not stored for the role the stored values name: a command the role does not
    // take (`wrongCommand`), or stored values it cannot safely change.
    struct Refusal {
        bool wrongCommand = true;
        QString words;
    };
    // Where the role that the stored values name reads the value, when that is not `key` at the top
    // of the domain: puts it there in `values`, or refuses. Empty for a key every role reads at the
    // top.
    std::function<std::optional<Refusal>(QVariantMap &values, const QVariant &value)> write;
    // The value as that role reads it from `values` (invalid when it finds none); empty with `write`.
    std::function<QVariant(const QVariantMap &values)> read;

    std::optional<Refusal> storeIn(QVariantMap &values, const QVariant &value) const;
    QVariant storedIn(const QVariantMap &values) const;
    // A stored value as the command line writes it: "true", "30", "remoteStation".
    static QString valueText(const QVariant &value);

    static const SettableDefault *find(const QList<SettableDefault> &list, const QString &key);

    // The value to store for `text`, or the words that refuse it.
    std::variant<QVariant, QString> parse(const QString &text) const;
    // What it takes, as "backupStation or remoteStation".
    QString takes() const;
    // Every key with what it takes, one per line, indented.
    static QString listText(const QList<SettableDefault> &list);
};
