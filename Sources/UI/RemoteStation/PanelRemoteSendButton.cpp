/*
 * One button that starts a send or stops the running one. Its title, enabled state and prominence
 * are worked out from the model's settings and phase, again on each change of either. A click asks
 * the phase anew rather than going by the title.
 */
#include "UI/RemoteStation/PanelRemoteSendButton.h"

#include "QuorLog/Log.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationTexts.h"

PanelRemoteSendButton::PanelRemoteSendButton(RemoteStationModel &model, const QString &place, QWidget *parent)
    : ProminentButton(parent), model_(model), place_(place) {
    setObjectName(QStringLiteral("panelSendButton"));
    connect(this, &QPushButton::clicked, this, &PanelRemoteSendButton::act);
    connect(&model_, &RemoteStationModel::settingsChanged, this, &PanelRemoteSendButton::refresh);
    connect(&model_, &RemoteStationModel::phaseChanged, this, &PanelRemoteSendButton::refresh);
    refresh();
}

bool PanelRemoteSendButton::isStop() const {
    return RemoteStationTexts::isSending(model_.phase());
}

void PanelRemoteSendButton::refresh() {
    const auto form = RemoteStationTexts::panelSendButtonForm(model_.settings(), model_.phase());
    setText(form.title);
    setEnabled(form.enabled);
    // The send form is the prominent one and takes Return.
    setProminent(form.isDefault);
}

void PanelRemoteSendButton::act() {
    if (isStop()) {
        // The press is logged before the model is called, so it comes ahead of whatever the call
        // itself logs. The return below keeps a stop from going on to start a new send.
        Log::shared().info(QStringLiteral("remote"),
                           QStringLiteral("Stop pressed (") + place_ + QLatin1Char(')'));
        model_.stop();
        return;
    }
    Log::shared().info(QStringLiteral("remote"),
                       QStringLiteral("Send Now pressed (") + place_ + QLatin1Char(')'));
    model_.send(QStringLiteral("manual"));
}
