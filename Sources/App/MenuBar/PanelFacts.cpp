#include "App/MenuBar/PanelFacts.h"

#include "App/AppModel.h"

SetupState PanelFacts::setupStateOf(const AppModel &model) {
    const bool destinationOnly = model.sending() && model.sending()->hasStations();
    return SetupState(model.settings(), destinationOnly);
}

PanelFacts PanelFacts::of(const AppModel &model) {
    PanelFacts facts;
    facts.isRunning = model.isRunning();
    facts.setupState = setupStateOf(model);
    facts.refusalReasons = model.refusalReasons();
    // Stations that cannot send here need the person as much as a setup problem does.
    if (model.sending())
        facts.refusalReasons += model.sending()->folderProblems();
    facts.setupMessages = SetupState::setupMessages(model.settings());
    facts.staleText = model.health().staleText();
    return facts;
}
