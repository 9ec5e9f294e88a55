#pragma once

#include <QObject>

// A live watch of one folder: emits changed() when something in it changes. Destroying it stops
// the watch.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};
