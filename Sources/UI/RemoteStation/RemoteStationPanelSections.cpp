/*
 * Shows a Remote Station's state as a column: a warning headline, the destination, the folders,
 * the progress of a running send, and the last and next send. The constructor builds the fixed
 * widgets once and leaves their changing text empty. refresh() then fills them from the model,
 * both at the end of construction and as the callback handed to SendStatusUpdates::follow. Folder
 * rows are the exception, since their number varies: syncRows() updates them in place while the
 * list keeps its shape and rebuilds them otherwise.
 */
#include "UI/RemoteStation/RemoteStationPanelSections.h"

#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/LineLimitedLabel.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/RunProgressBar.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/MenuBar/MenuBarPanelSection.h"
#include "UI/MenuBar/PanelStyle.h"
#include "UI/RemoteStation/RemoteFolderPanelRow.h"
#include "UI/RemoteStation/RemoteTints.h"
#include "UI/RemoteStation/SendStatusUpdates.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

RemoteStationPanelSections::RemoteStationPanelSections(RemoteStationModel &model,
                                                       std::function<QDateTime()> now, bool reduceMotion,
                                                       QWidget *parent)
    : QWidget(parent), model_(model), now_(std::move(now)), reduceMotion_(reduceMotion) {
    setObjectName(QStringLiteral("RemoteStationPanelSections"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    warning_ = new QWidget(this);
    warning_->setObjectName(QStringLiteral("panelHeadline"));
    auto *warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(6);
    warningRow->addWidget(
        new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), Tints::orange(), 13, warning_), 0,
        Qt::AlignTop);
    // At most two whole lines, the second ending in an ellipsis when the text is longer: a fixed
    // height would cut the lines of a longer text in half at the top and the bottom.
    warningText_ = new LineLimitedLabel(2, warning_);
    PanelStyle::callout(warningText_);
    Tints::setTextColor(warningText_, Tints::orange());
    warningRow->addWidget(warningText_, 1);
    column->addWidget(warning_);

    sendingTo_ = new MenuBarPanelSection(QStringLiteral("Sending to"), false, nullptr, std::nullopt, this);
    sendingToLine_ = new QWidget;
    sendingToLine_->setObjectName(QStringLiteral("sendingToLine"));
    auto *line = new QHBoxLayout(sendingToLine_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(7);
    // The frame is 16 wide and the dot 9, centred, so the icon and the name after it start at the
    // same place whatever the dot looks like.
    auto *dotFrame = new QWidget(sendingToLine_);
    dotFrame->setFixedWidth(16);
    auto *dotLayout = new QHBoxLayout(dotFrame);
    dotLayout->setContentsMargins(0, 0, 0, 0);
    dot_ = new SymbolView(QStringLiteral("circle.fill"), Tints::gray(), 9, dotFrame);
    dot_->setObjectName(QStringLiteral("linkDot"));
    dotLayout->addWidget(dot_, 0, Qt::AlignCenter);
    line->addWidget(dotFrame);
    line->addWidget(
        new SymbolView(QStringLiteral("server.rack"), Tints::secondary(palette()), 13, sendingToLine_));
    auto *name = new ElidedLabel(QString(), sendingToLine_);
    name->setElideMode(Qt::ElideRight);
    name_ = name;
    name_->setObjectName(QStringLiteral("backupStationName"));
    PanelStyle::callout(name_, true);
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    line->addWidget(name_);
    auto *host = new ElidedLabel(QString(), sendingToLine_);
    // Cutting the middle keeps both the start and the end of a long host readable, whereas the
    // name before it loses its end.
    host->setElideMode(Qt::ElideMiddle);
    host_ = host;
    host_->setObjectName(QStringLiteral("backupStationHost"));
    PanelStyle::callout(host_);
    Tints::setSecondary(host_);

    // The stretch of 1 gives the host the spare width, so the name stays next to its icon at its
    // preferred size.
    line->addWidget(host_, 1);
    sendingTo_->addRow(sendingToLine_);
    column->addWidget(sendingTo_);

    folders_ = new MenuBarPanelSection(QStringLiteral("Folders"), false, nullptr, std::nullopt, this);
    column->addWidget(folders_);

    sending_ = new MenuBarPanelSection(QStringLiteral("Sending"), false, nullptr, std::nullopt, this);
    progress_ = new LineLimitedLabel(3);
    progress_->setObjectName(QStringLiteral("sendProgress"));
    PanelStyle::callout(progress_);
    sending_->addRow(progress_);
    bar_ = new RunProgressBar;
    bar_->setObjectName(QStringLiteral("sendProgressBar"));
    sending_->addRow(bar_);
    column->addWidget(sending_);

    lastNext_ = new ElidedLabel(QString(), this);
    lastNext_->setObjectName(QStringLiteral("lastAndNextSend"));
    lastNext_->setElideMode(Qt::ElideRight);
    PanelStyle::caption(lastNext_);
    Tints::setSecondary(lastNext_);
    column->addWidget(lastNext_);

    SendStatusUpdates::follow(model_, this, [this] { refresh(); });
    refresh();
}

// Brings the folder rows in line with the settings while keeping existing row widgets where it
// can, because refresh() calls this on each update, also when no folder has changed.
void RemoteStationPanelSections::syncRows() {
    const QList<SendFolder> &folders = model_.settings().folders;
    // Rows can stay only if they match the folders one to one. built_ forces the first pass to
    // build, and an empty list also needs its noFolders_ label in place. The size check comes
    // first because the loop below indexes rows_ with the folders' positions.
    bool same = built_ && folders.size() == rows_.size() && (!folders.isEmpty() || noFolders_);
    // Ids are compared by position, so order counts: rows for A, B against folders B, A differ at
    // index 0, which ends the loop and leads to a rebuild.
    for (qsizetype i = 0; same && i < folders.size(); ++i)
        same = rows_[i]->folder().id == folders[i].id;
    if (same) {
        for (qsizetype i = 0; i < folders.size(); ++i) {
            // The id is the same here, but other fields may have changed; rows whose folder is
            // equal are left alone.
            if (!(rows_[i]->folder() == folders[i]))
                rows_[i]->setFolder(folders[i]);
        }
        return;
    }
    built_ = true;
    // The section, rows_ and noFolders_ are reset together, so that neither member still refers to
    // a row of the old list when the next call compares them.
    folders_->clearRows();
    rows_.clear();
    noFolders_ = nullptr;
    if (folders.isEmpty()) {
        noFolders_ = PanelStyle::label(noFoldersText, nullptr);
        noFolders_->setObjectName(QStringLiteral("noFolders"));
        PanelStyle::callout(noFolders_);
        Tints::setSecondary(noFolders_);
        folders_->addRow(noFolders_);
        // rows_ stays empty and noFolders_ is set, so the next call with an empty list finds 0
        // equal to 0 and keeps this label.
        return;
    }
    for (const SendFolder &folder : folders) {
        auto *row = new RemoteFolderPanelRow(model_, folder, reduceMotion_);
        folders_->addRow(row);
        rows_.append(row);
    }
}

void RemoteStationPanelSections::refresh() {
    const RemoteStationSettings &settings = model_.settings();
    const bool sending = RemoteStationTexts::isSending(model_.phase());
    const std::optional<QString> headline = RemoteStationTexts::remoteHeadline(model_);
    // A running send hides the headline even if there is one; it returns on the first refresh
    // after the send ends, if the model still gives one.
    warning_->setVisible(headline && !sending);
    warningText_->setText(headline.value_or(QString()));

    const RemoteStationTexts::LinkStatus link = RemoteStationTexts::linkStatusText(model_.link());
    dot_->setSymbol(QStringLiteral("circle.fill"), RemoteTints::color(link.tint, palette()));
    PlainText::setToolTip(sendingToLine_, link.text);
    name_->setText(settings.backupStation ? settings.backupStation->displayName
                                          : QStringLiteral("No Backup Station"));
    host_->setText(settings.backupStation ? settings.backupStation->host : QString());

    syncRows();

    sending_->setVisible(sending);
    // The model may have no progress line yet when a send starts, so a waiting text stands in. It
    // is set outside a send too, but the section is hidden then.
    progress_->setText(model_.progressLine().value_or(QStringLiteral("Getting ready…")));
    // Outside a send the bar gets no fraction, whatever the model still holds from before.
    bar_->setFraction(sending ? model_.progressFraction() : std::nullopt);

    // The time comes from now_ when the caller supplied it, which lets the text be worked out for
    // a chosen moment; an empty function falls back to the system clock.
    lastNext_->setText(
        RemoteStationTexts::lastAndNextSendText(settings, now_ ? now_() : QDateTime::currentDateTime()));
    PlainText::setToolTip(lastNext_, RemoteStationTexts::lastSendHelp(settings));
}
