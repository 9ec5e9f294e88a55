#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Points at the tray icon for a few seconds when the application starts with no window: a pulsing
// ring on the icon with a small bubble ("Kestrune is running"), or on a Backup Station a bubble
// that lists the folders with their status and opens Kestrune when clicked. Its windows float
// above the others, never activate and fade away by themselves. Where windows cannot be placed,
// or the tray never says where its icon is, a desktop notification with the same lines stands in.
class LaunchBeacon : public QObject {
    Q_OBJECT
public:
    static LaunchBeacon &shared();

    // `attempt` counts the looks for the tray icon, 0 on the first call.
    void show(bool status, int attempt = 0);
    // The beacon windows on screen, in the order they were shown.
    QList<QWidget *> windows() const;

    static inline const QString noticeID = QStringLiteral("beacon");

private:
    using QObject::QObject;
    void endHold(bool status, QWidget *bubble, QWidget *ring, int fadeMs);
    void hide(QWidget *bubble, QWidget *ring, int durationMs);
    void openFromBubble(QWidget *bubble);
    void postNotice(bool status);
    bool contains(QWidget *window) const;

    QList<QPointer<QWidget>> windows_;
};
