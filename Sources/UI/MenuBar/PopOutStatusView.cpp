/*
 * Carries the panel's headline into the pop-out window's title. Changes before the first showing
 * are not passed on; that showing sends the headline as it then stands, and later changes follow
 * as they come.
 */
#include "UI/MenuBar/PopOutStatusView.h"

#include "UI/Admin/AdminUnlockSheet.h"
#include "UI/MenuBar/PopOutWindowController.h"
#include "UI/MenuBar/StatusPopOut.h"

PopOutStatusView::PopOutStatusView(AppModel &model, QWidget *parent) : StatusPanel(model, false, parent) {
    connect(this, &StatusPanel::headlineChanged, this, [this] {
        if (shownOnce_)
            StatusPopOut::shared().controller().setSubtitle(headline());
    });
    AdminUnlockSheet::presentOnRequest(this);
}

QString PopOutStatusView::place() const {
    return QStringLiteral("panel-size window");
}

void PopOutStatusView::showEvent(QShowEvent *event) {
    StatusPanel::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        StatusPopOut::shared().controller().setSubtitle(headline());
    }
}
