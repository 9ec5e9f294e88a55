/*
 * Turns the model's settings, phase and link into one button by asking RemoteStationTexts for a
 * ready-made form each time one of the three changes. What a press does depends on the phase at
 * that moment: stop() while a send runs, otherwise a manual send. Neither path touches the title,
 * which follows when the model's signals arrive.
 */
#include "UI/RemoteStation/RemoteSendButton.h"

#include "QuorLog/Log.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "UI/Common/PlainText.h"

RemoteSendButton::RemoteSendButton(RemoteStationModel &model, QWidget *parent)
    : QPushButton(parent), model_(model) {
    setObjectName(QStringLiteral("sendButton"));
    // Return reaches it through the window's own rule, never through a focused field.
    setAutoDefault(false);
    setDefault(false);
    connect(this, &QPushButton::clicked, this, &RemoteSendButton::act);
    const auto update = [this] { refresh(); };
    connect(&model_, &RemoteStationModel::settingsChanged, this, update);
    connect(&model_, &RemoteStationModel::phaseChanged, this, update);
    connect(&model_, &RemoteStationModel::linkChanged, this, update);
    refresh();
}

bool RemoteSendButton::isStop() const {
    return RemoteStationTexts::isSending(model_.phase());
}

// The form is worked out afresh because the button does not keep isDefault. isEnabled() adds what
// the form can't know: a disabled parent disables the button too.
bool RemoteSendButton::takesReturn() const {
    const auto form = RemoteStationTexts::sendButtonForm(model_.settings(), model_.phase(), model_.link());
    return form.isDefault && form.enabled && isVisible() && isEnabled();
}

void RemoteSendButton::refresh() {
    const auto form = RemoteStationTexts::sendButtonForm(model_.settings(), model_.phase(), model_.link());
    setText(form.title);
    setEnabled(form.enabled);
    PlainText::setToolTip(this, form.help);
}

void RemoteSendButton::act() {
    if (isStop()) {
        Log::shared().info(QStringLiteral("remote"), QStringLiteral("Stop pressed (full window)"));
        model_.stop();
        return;
    }
    Log::shared().info(QStringLiteral("remote"), QStringLiteral("Send Now pressed (full window)"));
    // Without an engine the model writes "Send Now: no send engine (not built yet)".
    model_.send(QStringLiteral("manual"));
}
