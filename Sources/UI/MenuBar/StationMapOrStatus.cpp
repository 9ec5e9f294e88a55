/*
 * Makes a card whose front stacks two pages, a map and a not-set-up face, and whose back is the
 * status list. Changes to the slot list or the sending stations call refreshFront, which picks the
 * page from the setup state. The base class takes both faces before the members exist, so a static
 * function builds the front and the constructor fetches the pages from it afterwards.
 */
#include "UI/MenuBar/StationMapOrStatus.h"

#include "App/AppModel.h"
#include "App/MenuBar/PanelFacts.h"
#include "UI/FlowMap/BackupStationFlowMap.h"
#include "UI/MenuBar/NotSetUpFace.h"
#include "UI/MenuBar/StatusPanelSections.h"

#include <QStackedLayout>

QWidget *StationMapOrStatus::makeFront(bool inPanel) {
    auto *front = new QWidget();
    front->setObjectName(QStringLiteral("cardFront"));
    auto *stack = new QStackedLayout(front);
    QWidget *map = BackupStationFlowMap::forCurrentModel(front);
    if (!map) {
        // A blank widget takes the map's place at index 0, so that the face added next still gets
        // index 1.
        map = new QWidget(front);
        map->setObjectName(QStringLiteral("StationMap"));
        map->setMinimumHeight(160);
    }
    stack->addWidget(map);
    stack->addWidget(new NotSetUpFace(inPanel, front));
    return front;
}

StationMapOrStatus::StationMapOrStatus(AppModel &model, bool showingStatus, bool inPanel, QWidget *parent)
    : FlipCard(showingStatus, std::nullopt, makeFront(inPanel), new StatusPanelSections(model), parent),
      model_(model) {
    setObjectName(QStringLiteral("StationMapOrStatus"));
    // These casts rely on makeFront: a stacked layout, the map first, the face second. static_cast
    // checks nothing, so a change of order there must be made here too.
    stack_ = static_cast<QStackedLayout *>(front()->layout());
    map_ = stack_->widget(0);
    notSetUp_ = static_cast<NotSetUpFace *>(stack_->widget(1));
    sections_ = static_cast<StatusPanelSections *>(back());
    connect(&model.settings(), &ArchiveSettings::slotListChanged, this, &StationMapOrStatus::refreshFront);
    if (SendingWatch *sending = model.sending())
        connect(sending, &SendingWatch::stationsChanged, this, &StationMapOrStatus::refreshFront);
    refreshFront();
}

bool StationMapOrStatus::showsNotSetUp() const {
    return stack_->currentWidget() == notSetUp_;
}

void StationMapOrStatus::refreshFront() {
    const bool notSetUp = PanelFacts::setupStateOf(model_) == SetupState::notSetUp;
    QWidget *shown = notSetUp ? static_cast<QWidget *>(notSetUp_) : map_;
    if (stack_->currentWidget() == shown)
        return;
    stack_->setCurrentWidget(shown);
    updateGeometry();
}
