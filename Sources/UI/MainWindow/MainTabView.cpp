/*
 * Builds the page once in the constructor, then keeps two parts of it in step with the settings.
 * refreshRules() reads the rule values again and sets what can be used, while syncSourceRows()
 * matches the source rows to the configured sources by ID. `rows_` finds a row by its ID and
 * `shownOrder_` holds the order last laid out, which the tab chain follows. Both functions run at
 * the end of construction and again whenever the slot list changes.
 */
#include "UI/MainWindow/MainTabView.h"

#include "App/AppModel.h"
#include "QuorLog/Log.h"
#include "UI/Admin/AdminOnly.h"
#include "UI/Common/AlwaysOnBox.h"
#include "UI/Common/Card.h"
#include "UI/Common/NumberField.h"
#include "UI/Common/WrappingCheckBox.h"
#include "UI/MainWindow/AddSourceCard.h"
#include "UI/MainWindow/FolderRowView.h"
#include "UI/MainWindow/MainWindowServices.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The page and its callbacks keep references to the model, its settings and the services, so these
// must outlive it.
MainTabView::MainTabView(AppModel &model, const MainWindowServices &services, QWidget *parent)
    : TabPage(parent), model_(model), services_(services) {
    setObjectName(QStringLiteral("mainTab"));
    QWidget *page = this->page();
    QVBoxLayout *column = pageColumn();

    destination_ = new FolderRowView(model_, services_, SlotID::destination(), page);
    column->addWidget(destination_);

    // The rules card.
    auto *rules = new QWidget;
    auto *rulesColumn = new QVBoxLayout(rules);
    rulesColumn->setContentsMargins(0, 0, 0, 0);
    rulesColumn->setSpacing(8);
    ArchiveSettings &settings = model_.settings();

    auto *backupRow = new QHBoxLayout;
    auto *backupBox = new QCheckBox(QStringLiteral("Backup Source Files that are older than:"), rules);
    // Backing up can't be switched off: the box is always checked and disabled, and only the
    // minutes beside it can be edited, from 0 to 1440 (24 × 60, one day).
    backupBox->setChecked(true);
    backupBox->setEnabled(false);
    AlwaysOnBox::apply(backupBox);
    backupRow->addWidget(backupBox);
    minutes_ =
        new NumberField([&settings] { return settings.backupAfterMinutes(); },
                        [&settings](qint64 value) { settings.setBackupAfterMinutes(value); }, 0, 1440, rules);
    minutes_->setObjectName(QStringLiteral("backupAfterMinutes"));
    backupRow->addWidget(minutes_);
    backupRow->addWidget(new QLabel(QStringLiteral("Minutes."), rules));
    backupRow->addStretch(1);
    rulesColumn->addLayout(backupRow);

    auto *deleteRowWidget = new QWidget(rules);
    deleteRowWidget->setToolTip(
        QStringLiteral("A source file is deleted only after it has been copied successfully."));
    auto *deleteRow = new QHBoxLayout(deleteRowWidget);
    deleteRow->setContentsMargins(20, 0, 0, 0);
    // The longest rule: on a small screen at a large scale its words run on to a second line rather
    // than widen the page past the window.
    deleteBox_ = new WrappingCheckBox(
        QStringLiteral("After Backing Up Source Files, Delete Source Files that are older than:"),
        deleteRowWidget);
    deleteBox_->setObjectName(QStringLiteral("deleteEnabled"));
    deleteRow->addWidget(deleteBox_);
    days_ = new NumberField([&settings] { return settings.deleteAfterDays(); },
                            [&settings](qint64 value) { settings.setDeleteAfterDays(value); }, 1, 3650,
                            deleteRowWidget);
    days_->setObjectName(QStringLiteral("deleteAfterDays"));
    deleteRow->addWidget(days_);
    deleteRow->addWidget(new QLabel(QStringLiteral("Days."), deleteRowWidget));
    deleteRow->addStretch(1);
    rulesColumn->addWidget(deleteRowWidget);
    // `toggled` also fires when code changes the box, which is why refreshRules() blocks its
    // signals first.
    connect(deleteBox_, &QCheckBox::toggled, this, [&settings](bool on) { settings.setDeleteEnabled(on); });

    auto *previewRow = new QHBoxLayout;
    previewRow->setContentsMargins(20, 0, 0, 0);
    preview_ = new QPushButton(QStringLiteral("Show What Would Be Deleted…"), rules);
    preview_->setObjectName(QStringLiteral("showWhatWouldBeDeleted"));
    preview_->setAutoDefault(false);
    previewRow->addWidget(preview_);
    previewRow->addStretch(1);
    rulesColumn->addLayout(previewRow);
    connect(preview_, &QPushButton::clicked, this, &MainTabView::showWhatWouldBeDeleted);

    // One gate wraps the whole card, so the minutes, the delete rule and the preview button are
    // covered together.
    auto *gate = new AdminOnly(rules);
    rulesCard_ = new Card(gate, page);
    rulesCard_->setObjectName(QStringLiteral("rulesCard"));
    column->addWidget(rulesCard_);

    sourcesBox_ = new QWidget(page);
    sources_ = new QVBoxLayout(sourcesBox_);
    sources_->setContentsMargins(0, 0, 0, 0);
    sources_->setSpacing(12);
    column->addWidget(sourcesBox_);

    addSource_ = new AddSourceCard(model_, services_, page);
    column->addWidget(addSource_);
    // Both the callback and the card it returns may be absent; `sendingStationsCard_` then stays
    // null and the tab chain skips it.
    if (services_.sendingStationsCard) {
        if (QWidget *card = services_.sendingStationsCard(page)) {
            column->addWidget(card);
            sendingStationsCard_ = card;
        }
    }
    finishPage();

    // The rules are refreshed along with the rows because the preview button depends on the
    // destination's path, which is kept in a slot too.
    connect(&settings, &ArchiveSettings::slotListChanged, this, [this] {
        syncSourceRows();
        refreshRules();
    });
    connect(&settings, &ArchiveSettings::backupAfterMinutesChanged, minutes_,
            &CommitField::storedValueChanged);
    connect(&settings, &ArchiveSettings::deleteAfterDaysChanged, days_, &CommitField::storedValueChanged);
    connect(&settings, &ArchiveSettings::deleteAfterDaysChanged, this, &MainTabView::refreshRules);
    connect(&settings, &ArchiveSettings::deleteEnabledChanged, this, &MainTabView::refreshRules);
    connect(&model_, &AppModel::isRunningChanged, this, &MainTabView::refreshRules);
    syncSourceRows();
    refreshRules();
}

QString MainTabView::previewToolTip(qint64 days) {
    return QStringLiteral("Lists every file that “delete after ") + QString::number(days) +
           QStringLiteral(
               " days” would remove from the sources, using the settings above. Nothing is copied or "
               "deleted.");
}

void MainTabView::refreshRules() {
    const ArchiveSettings &settings = model_.settings();
    {
        // Without the blocker, setChecked() would fire `toggled` and write the value just read
        // back into the settings.
        const QSignalBlocker block(deleteBox_);
        deleteBox_->setChecked(settings.deleteEnabled());
    }
    days_->setEnabled(settings.deleteEnabled());
    // The preview needs a destination and no run in progress: an absent path, an empty one or a
    // running backup each disable the button.
    const std::optional<QString> destination = settings.slot(SlotID::destination()).path;
    preview_->setEnabled(destination && !destination->isEmpty() && !model_.isRunning());
    // The tooltip quotes the number of days, so it has to be rebuilt whenever that setting
    // changes.
    preview_->setToolTip(previewToolTip(settings.deleteAfterDays()));
}

void MainTabView::showWhatWouldBeDeleted() {
    Log::shared().info(QStringLiteral("ui"), QStringLiteral("Show What Would Be Deleted… pressed"));
    if (services_.showWhatWouldBeDeleted)
        services_.showWhatWouldBeDeleted();
}

// Reuses rows instead of rebuilding them. Going from A, B to B, C hides A's row and deletes it
// later, keeps B's widget as it is and makes a new row for C; the layout is then refilled as B, C.
void MainTabView::syncSourceRows() {
    const QList<SlotID> ids = model_.settings().sourceIDs();
    // The comparison includes the order, so moving a source counts as a change even when the set
    // of sources is the same.
    if (ids == shownOrder_)
        return;
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!ids.contains(it.key())) {
            // The row may be the one whose confirmation removed it; it goes after this turn.
            it.value()->hide();
            it.value()->deleteLater();
            // erase() returns the next entry, so only the other branch steps forward.
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    for (const SlotID &id : ids) {
        if (!rows_.contains(id))
            rows_.insert(id, new FolderRowView(model_, services_, id, sourcesBox_));
    }
    // All rows leave the layout before any goes back, so that adding them in turn gives the order
    // of `ids`. removeWidget() neither hides nor deletes a row, and does nothing for a new one not
    // yet laid out.
    for (const SlotID &id : ids)
        sources_->removeWidget(rows_.value(id));
    for (const SlotID &id : ids)
        sources_->addWidget(rows_.value(id));
    // Set before the next call, since orderTabChain() walks `shownOrder_`.
    shownOrder_ = ids;
    orderTabChain();
}

void MainTabView::orderTabChain() {
    // Starts at the preview button, the last control above the sources; each widget found is then
    // chained after the one before.
    QWidget *previous = preview_;
    const auto follow = [&previous](QWidget *part) {
        if (!part)
            return;
        for (QWidget *widget : part->findChildren<QWidget *>()) {
            // Child windows are skipped because setTabOrder() only links widgets of the same
            // window, and widgets that don't take focus by Tab have no place in the chain.
            if (widget->isWindow() || !(widget->focusPolicy() & Qt::TabFocus))
                continue;
            QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
    };
    for (const SlotID &id : shownOrder_)
        follow(rows_.value(id));
    follow(addSource_);
    follow(sendingStationsCard_);
}

FolderRowView *MainTabView::row(const SlotID &id) const {
    if (id == SlotID::destination())
        return destination_;
    // An ID with no row gives null, so callers must check.
    return rows_.value(id);
}

QList<FolderRowView *> MainTabView::sourceRows() const {
    QList<FolderRowView *> list;
    // Walks `shownOrder_` because a QHash has no order of its own.
    for (const SlotID &id : shownOrder_)
        list.append(rows_.value(id));
    return list;
}
