#pragma once

#include <QCoreApplication>

namespace PostedEvents {

// Delivers what worker jobs and queued connections posted to the calling thread; a few rounds, as
// delivering one event may post the next.
inline void deliver(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace PostedEvents
