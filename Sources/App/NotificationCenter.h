#pragma once

#include <QObject>
#include <QString>

// In-process notices by name between parts of the application that do not know each other, such as
// "Kestrune.showMainTab" from the menu-bar panel to the full window. Main thread.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static inline const QString showMainTab = QStringLiteral("Kestrune.showMainTab");

    static NotificationCenter &defaultCenter();

    void post(const QString &name);

signals:
    void posted(const QString &name);

private:
    using QObject::QObject;
};
