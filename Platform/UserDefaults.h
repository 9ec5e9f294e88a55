#pragma once

#include "Platform/DefaultsStorage.h"

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// A domain of typed user defaults: booleans, integers, doubles, strings, data, dates, arrays and
// dictionaries, with registered defaults that are never stored and the usual reading conversions.
// Every change goes to the storage at once, key by key: a value another program stored meanwhile
// under another key is kept. Safe to use from any thread.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    UserDefaults(const QString &domain, std::shared_ptr<DefaultsStorage> storage, QObject *parent = nullptr);

    // The domain kept as a property list under $HOME/Library/Preferences.
    static std::shared_ptr<UserDefaults> openStandard(const QString &domain);

    QString domain() const { return domain_; }

    // Merged into the registered defaults; never written to the storage.
    void registerDefaults(const QVariantMap &defaults);

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant object(const QString &key) const;
    bool hasStoredValue(const QString &key) const;

    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    std::optional<QString> stringForKey(const QString &key) const;
    std::optional<QByteArray> dataForKey(const QString &key) const;
    std::optional<QDateTime> dateForKey(const QString &key) const;
    std::optional<QVariantList> arrayForKey(const QString &key) const;
    std::optional<QVariantMap> dictionaryForKey(const QString &key) const;

    // An invalid QVariant removes the key. A value of a type a property list cannot hold is
    // refused and logged.
    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Deletes every stored key and the stored file; registered defaults stay.
    void removeDomain();
    QVariantMap storedValues() const;

    // The conversions of the typed readers, usable on any value.
    static bool boolValue(const QVariant &value);
    static qint64 integerValue(const QVariant &value);
    static double doubleValue(const QVariant &value);
    static std::optional<QString> stringValue(const QVariant &value);

signals:
    // Emitted after a set or remove, on the thread that made it; connect queued across threads.
    void changed(const QString &key);

private:
    QVariant effectiveValue(const QString &key) const;
    void persistLocked(const QString &key);

    const QString domain_;
    std::shared_ptr<DefaultsStorage> storage_;
    mutable QMutex mutex_;
    QVariantMap stored_;
    QVariantMap registered_;
};
