#pragma once

#include <QObject>

// The desktop's "reduce motion" accessibility choice: views that animate show their resting state
// while it is on. Main thread.
class MotionPreference : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool reduceMotion() const = 0;

signals:
    void changed();
};
