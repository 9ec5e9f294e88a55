/*
 * Hands each posted name to whatever is connected to one shared object.
 */
#include "App/NotificationCenter.h"

NotificationCenter &NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString &name) {
    emit posted(name);
}
