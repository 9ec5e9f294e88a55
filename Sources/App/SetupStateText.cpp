/*
 * Puts four setup states into fixed words, naming what is missing when the setup is only partly
 * done; any other value would give an empty text.
 */
#include "App/SetupStateText.h"

QString SetupStateText::of(SetupState state) {
    QString text;
    switch (state.value()) {
    case SetupState::notSetUp:
        text = QStringLiteral("not set up");
        break;
    case SetupState::noSource:
        text = QStringLiteral("partly set up (no source)");
        break;
    case SetupState::noDestination:
        text = QStringLiteral("partly set up (no destination)");
        break;
    case SetupState::setUp:
        text = QStringLiteral("set up");
        break;
    }
    return text;
}
