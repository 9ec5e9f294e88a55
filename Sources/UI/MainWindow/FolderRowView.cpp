/*
 * Draws one folder slot as a card and sends the user's changes back to the model. The constructor
 * builds the widgets once, with a different Change button and third line for the destination than
 * for the sources. After that refresh fills them from the settings, labels and health, both at the
 * start and whenever one of the connected signals reports a change. Dialogs and sheets finish
 * later, when the row may be gone, so their callbacks work on a copied slot id and a QPointer to
 * the model.
 */
#include "UI/MainWindow/FolderRowView.h"

#include "App/AppModel.h"
#include "App/FolderRowTexts.h"
#include "Settings/SlotLabels.h"
#include "UI/Admin/AdminOnly.h"
#include "UI/Common/AlwaysOnBox.h"
#include "UI/Common/ConnectionTag.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/FolderStatusDot.h"
#include "UI/Common/LinkButton.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/DiskSpace/DiskSpaceGauge.h"
#include "UI/MainWindow/FolderPicker.h"
#include "UI/MainWindow/KeptCopiesButton.h"
#include "UI/MainWindow/MainWindowServices.h"
#include "UI/MainWindow/RenameSlotPopover.h"
#include "UI/MainWindow/SavesToPopover.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The rounded box that shows where a folder is.
class LocationFrame : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Tints::separator(palette()), 1));
        painter.setBrush(palette().color(QPalette::Window));
        // The inset of half a pixel centres the one-pixel pen on whole pixels: in a frame 100 wide
        // the sides run at 0.5 and 99.5 and fill exactly the first and last pixel columns.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
};

// The parent must not be null, because the symbol's tint comes from its palette.
QToolButton *symbolButton(const QString &symbol, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    Symbols::setButtonSymbol(button, symbol, Tints::secondary(parent->palette()));
    return button;
}

} // namespace

// The header leaves several widget pointers without a default value; the three make functions set
// them, so these must all run before the first refresh. Pointers that default to null belong to
// controls that only some slots have, and refresh tests them.
FolderRowView::FolderRowView(AppModel &model, const MainWindowServices &services, const SlotID &id,
                             QWidget *parent)
    : Card(new QWidget, parent), model_(model), services_(services), id_(id) {
    setObjectName(QStringLiteral("folderRow:") + id.raw);
    auto *column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    makeHeaderLine();
    column->addWidget(header_);
    makeLocationLine();
    column->addWidget(location_);
    makeThirdLine(column);

    // Each signal leads to the same full refresh, so no handler has to know which part changed.
    // With the row as context object, the connections end when it is destroyed.
    const auto update = [this] { refresh(); };
    connect(&model_.settings(), &ArchiveSettings::slotListChanged, this, update);
    connect(&model_.labels(), &SlotLabels::labelsChanged, this, update);
    connect(&model_.labels(), &SlotLabels::defaultLabelsChanged, this, update);
    connect(&model_, &AppModel::isRunningChanged, this, update);
    connect(&model_.health(), &BackupHealth::spaceChanged, this, update);
    refresh();
}

// The include box, the connection tag and, for a source, the trash button.
void FolderRowView::makeHeaderLine() {
    header_ = new QWidget(content());
    header_->setObjectName(QStringLiteral("header"));
    auto *headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    include_ = new QCheckBox(header_);
    include_->setObjectName(QStringLiteral("include"));
    headerRow->addWidget(include_);
    // slot() already works here, as the constructor sets model_ and id_ before its body runs.
    tag_ = new ConnectionTag(slot(), header_);
    headerRow->addWidget(tag_);
    // For a fixed slot trash_ stays null, which refresh relies on to skip the button.
    if (isRemovable()) {
        headerRow->addStretch(1);
        trash_ = symbolButton(QStringLiteral("trash"), header_);
        trash_->setObjectName(QStringLiteral("trash"));
        headerRow->addWidget(trash_);
        connect(trash_, &QToolButton::clicked, this, &FolderRowView::confirmRemove);
    } else {
        headerRow->addStretch(1);
    }
    header_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is built at each request, so its entries match the label and running state of that
    // moment. It is a child of the row and would pile up there if it were not deleted on closing.
    connect(header_, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        QMenu *menu = makeHeaderMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(header_->mapToGlobal(point));
    });
    if (!isRemovable())
        AlwaysOnBox::apply(include_);
    // With this policy Qt passes a right click on the checkbox on to its parent, so the header's
    // menu opens there too.
    include_->setContextMenuPolicy(Qt::NoContextMenu);
    // clicked, unlike toggled, is not emitted by setChecked, so a refresh that sets the box does
    // not write the slot back to the settings.
    connect(include_, &QCheckBox::clicked, this, &FolderRowView::setIncluded);
}

// The status dot, the path and the buttons that change or show it.
void FolderRowView::makeLocationLine() {
    location_ = new QWidget(content());
    location_->setObjectName(QStringLiteral("locationLine"));
    auto *locationRow = new QHBoxLayout(location_);
    locationRow->setContentsMargins(22, 0, 0, 0);
    locationRow->setSpacing(5);
    dot_ = new FolderStatusDot(model_, id_, location_);
    locationRow->addWidget(dot_, 0, Qt::AlignVCenter);
    locationFrame_ = new LocationFrame(location_);
    locationFrame_->setMinimumHeight(22);
    auto *frameRow = new QHBoxLayout(locationFrame_);
    frameRow->setContentsMargins(6, 0, 6, 0);
    locationText_ = new ElidedLabel(QString(), locationFrame_);
    locationText_->setObjectName(QStringLiteral("location"));
    frameRow->addWidget(locationText_);
    locationFrame_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(locationFrame_, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The entry is greyed out while the slot has no location; copyPath makes the same test for
        // callers that do not come through this menu.
        QAction *copy = menu->addAction(QStringLiteral("Copy Path"), this, &FolderRowView::copyPath);
        copy->setEnabled(slot().isConfigured());
        menu->popup(locationFrame_->mapToGlobal(point));
    });
    locationRow->addWidget(locationFrame_, 1);

    change_ = new QPushButton(QStringLiteral("Change…"));
    change_->setObjectName(QStringLiteral("change"));
    change_->setAutoDefault(false);
    // The destination has one way to be chosen, so its button opens the folder dialog directly and
    // changeMenu_ stays null. A source offers three ways and gets a menu.
    if (id_ == SlotID::destination()) {
        change_->setFixedWidth(120);
        connect(change_, &QPushButton::clicked, this, &FolderRowView::chooseFolder);
    } else {
        changeMenu_ = new QMenu(change_);
        QAction *ssh = changeMenu_->addAction(QStringLiteral("Computer over SSH (no mounting)…"), this,
                                              &FolderRowView::openSSHSheet);
        // The entry stays visible but disabled when the services supply no SSH sheet.
        ssh->setEnabled(bool(services_.sshStationSheet));
        changeMenu_->addAction(QStringLiteral("Folder or Mounted Share…"), this,
                               &FolderRowView::chooseFolder);
        changeMenu_->addAction(QStringLiteral("Computer on Network…"), this,
                               &FolderRowView::chooseShareFolder);
        change_->setMenu(changeMenu_);
        change_->setFixedWidth(120);
    }
    // The gate stands in the layout in place of the button and has the same width of 120, so the
    // line keeps its shape.
    auto *gate = new AdminOnly(change_, location_);
    gate->setFixedWidth(120);
    locationRow->addWidget(gate, 0, Qt::AlignVCenter);

    reveal_ = symbolButton(QStringLiteral("magnifyingglass"), location_);
    reveal_->setObjectName(QStringLiteral("reveal"));
    connect(reveal_, &QToolButton::clicked, this, [this] { model_.revealInFinder(id_); });
    locationRow->addWidget(reveal_, 0, Qt::AlignVCenter);
}

// The destination's disk space and kept copies; a source's "Saves to" line.
void FolderRowView::makeThirdLine(QVBoxLayout *column) {
    // The destination gets gauge_, keptFiles_ and keptCopies_ together, a source the savesTo_
    // widgets. The other group stays null, and refresh tells the two cases apart by testing gauge_
    // and savesTo_.
    if (id_ == SlotID::destination()) {
        gauge_ = new DiskSpaceGauge(content());
        gauge_->setObjectName(QStringLiteral("diskSpace"));
        gauge_->setContentsMargins(36, 0, 0, 0);
        column->addWidget(gauge_);
        // What stations' replaced files take of that disk, and where they are.
        keptFiles_ = new QLabel(content());
        keptFiles_->setObjectName(QStringLiteral("keptFiles"));
        keptFiles_->setTextFormat(Qt::PlainText);
        keptFiles_->setWordWrap(true);
        keptFiles_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        keptFiles_->setContentsMargins(36, 0, 0, 0);
        Tints::setRelativeFont(keptFiles_, 0.85);
        Tints::setSecondary(keptFiles_);
        // Hidden until refresh finds a text for it, as is the button below.
        keptFiles_->hide();
        column->addWidget(keptFiles_);
        QPointer<AppModel> live(&model_);
        // The button gets a function instead of a list, so the folders are read from the health
        // data when it asks. If the model is gone by then, the list is empty.
        keptCopies_ = new KeptCopiesButton(
            [live] {
                QStringList folders;
                if (live) {
                    for (const KeptFiles &kept : live->health().keptFiles())
                        folders << kept.folder;
                }
                return folders;
            },
            content());
        keptCopies_->setContentsMargins(36, 0, 0, 0);
        keptCopies_->hide();
        column->addWidget(keptCopies_);
    } else {
        savesTo_ = new QWidget(content());
        savesTo_->setObjectName(QStringLiteral("savesToLine"));
        auto *row = new QHBoxLayout(savesTo_);
        row->setContentsMargins(36, 0, 0, 0);
        row->setSpacing(6);
        auto *caption = new QLabel(QStringLiteral("Saves to:"), savesTo_);
        caption->setTextFormat(Qt::PlainText);
        Tints::setRelativeFont(caption, 0.85);
        Tints::setSecondary(caption);
        row->addWidget(caption);
        savesToPath_ = new ElidedLabel(QString(), savesTo_);
        savesToPath_->setObjectName(QStringLiteral("savesToPath"));
        Tints::setRelativeFont(savesToPath_, 0.85);
        row->addWidget(savesToPath_, 1);
        editSavesTo_ = new LinkButton(QStringLiteral("Edit…"), savesTo_);
        editSavesTo_->setObjectName(QStringLiteral("editSavesTo"));
        Tints::setRelativeFont(editSavesTo_, 0.85);
        row->addWidget(editSavesTo_);
        connect(editSavesTo_, &QPushButton::clicked, this, &FolderRowView::openSavesTo);
        column->addWidget(savesTo_);
    }
}

// Returns a copy: a change to it takes effect only when passed to setSlot, as setIncluded does.
FolderSlot FolderRowView::slot() const {
    return model_.settings().slot(id_);
}

// The one test behind the trash button, the Remove entry, the locked include box and
// confirmRemove, so these stay in agreement.
bool FolderRowView::isRemovable() const {
    return !FolderRowTexts::isFixed(id_);
}

// Brings the whole row in line with the model. It may be called at any time after construction,
// and it writes no setting.
void FolderRowView::refresh() {
    const FolderSlot current = slot();
    // A slot that changed anywhere (a folder picked, a sheet, the "Saves to" name) is looked at
    // again at once; the first drawing only records it.
    if (drawn_ && *drawn_ != current)
        model_.monitor().checkAll();
    drawn_ = current;

    const SlotLabels &labels = model_.labels();
    const QString shortLabel = labels.shortLabel(id_);
    // Whether the computer is this one is asked only of a slot reached over SSH; for others the
    // answer is false.
    const bool onThisMac = current.isSSH() && current.isOnThisMac();

    include_->setText(PlainText::buttonText(labels.label(id_)));
    include_->setChecked(current.enabled);
    include_->setEnabled(isRemovable());
    PlainText::setToolTip(include_, FolderRowTexts::includeToolTip(id_, shortLabel));
    header_->setToolTip(QString());

    // An unconfigured slot has no connection to show, so the tag is hidden and not updated until
    // there is one.
    tag_->setVisible(current.isConfigured());
    if (current.isConfigured())
        tag_->setSlot(current);

    if (trash_) {
        // A source can't be removed during a backup. The header menu applies the same rule when it
        // is built, and isRunningChanged brings this button up to date.
        const bool running = model_.isRunning();
        trash_->setEnabled(!running);
        trash_->setToolTip(running ? QStringLiteral("Can’t remove a source while a backup is running")
                                   : QStringLiteral("Remove this source…"));
    }

    // In Qt a disabled parent disables its children, so switching the slot off also blocks the
    // Change and reveal buttons, whatever reveal_ is set to below.
    location_->setEnabled(current.enabled);
    locationText_->setText(FolderRowTexts::shownLocation(current));
    // The tip is set on the frame and on the label, so it shows over the frame's margins as well
    // as over the text.
    PlainText::setToolTip(locationFrame_, FolderRowTexts::locationToolTip(current, onThisMac));
    PlainText::setToolTip(locationText_, FolderRowTexts::locationToolTip(current, onThisMac));
    // Only a slot with a local path can be revealed; without one the button is disabled and its
    // tool tip is still set.
    reveal_->setEnabled(current.localPath().has_value());
    reveal_->setToolTip(FolderRowTexts::revealToolTip(current, onThisMac));

    // gauge_ stands for the destination's three widgets, which are created together.
    if (gauge_) {
        const std::optional<DiskSpace> space = model_.health().space();
        gauge_->setVisible(space.has_value());
        if (space)
            gauge_->setValues(*space, model_.health().daysUntilFull(), DiskSpace::Thresholds{0.15, 0.05},
                              DiskSpaceGauge::Style::bar);
        const std::optional<QString> kept = model_.health().keptFilesText();
        keptFiles_->setText(kept.value_or(QString()));
        // The kept files are described as part of the disk's use, so text and button show only if
        // both the space and a kept text are known. With a kept text but no space, all three
        // widgets stay hidden.
        keptFiles_->setVisible(space.has_value() && kept.has_value());
        keptCopies_->setVisible(space.has_value() && kept.has_value());
    }
    if (savesTo_) {
        // Without a configured folder there is nothing to save, so the line is hidden, though its
        // text is still updated.
        savesTo_->setVisible(current.isConfigured());
        const QString path = FolderRowTexts::savesToPath(model_.settings(), current);
        savesToPath_->setText(path);
        PlainText::setToolTip(savesToPath_, path);
    }
}

// For a fixed slot the argument is overridden. If its box is unticked, setIncluded(false) still
// stores enabled as true, and the closing refresh ticks the box again even if the settings report
// no change.
void FolderRowView::setIncluded(bool included) {
    FolderSlot current = slot();
    if (!isRemovable())
        included = true;
    current.enabled = included;
    model_.settings().setSlot(current, id_);
    refresh();
}

// The caller shows the menu and sees to its deletion; otherwise it lives as long as the row, its
// parent.
QMenu *FolderRowView::makeHeaderMenu() {
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("Rename…"), this, &FolderRowView::openRename);
    // Offered only if a label of the user's own is stored for this slot; setting the label to
    // nullopt then removes it.
    if (model_.labels().labels().contains(SlotLabels::storageKey(id_)))
        menu->addAction(QStringLiteral("Use Default Name"), this,
                        [this] { model_.labels().setLabel(std::nullopt, id_); });
    if (isRemovable()) {
        menu->addSeparator();
        QAction *remove =
            menu->addAction(QStringLiteral("Remove Source…"), this, &FolderRowView::confirmRemove);
        remove->setEnabled(!model_.isRunning());
    }
    return menu;
}

// rename_ is a QPointer and turns null when the popover is destroyed. Until then a second call
// does nothing, so the row has at most one.
void FolderRowView::openRename() {
    if (rename_)
        return;
    rename_ = new RenameSlotPopover(model_, id_, header_);
    rename_->present();
}

void FolderRowView::openSavesTo() {
    // editSavesTo_ is null for the destination, which has no such line, so the call does nothing
    // there.
    if (savesToPopover_ || !editSavesTo_)
        return;
    savesToPopover_ = new SavesToPopover(model_, id_, editSavesTo_);
    savesToPopover_->present();
}

// Asks before removing; the removal itself happens in the model when the answer comes. Does
// nothing for a fixed slot or while an earlier question is still open.
void FolderRowView::confirmRemove() {
    if (!isRemovable() || removal_)
        return;
    const FolderSlot current = slot();
    const QString shortLabel = model_.labels().shortLabel(id_);
    auto *box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setText(FolderRowTexts::removalTitle(shortLabel));
    box->setInformativeText(
        FolderRowTexts::removalMessage(FolderRowTexts::savesToPath(model_.settings(), current)));
    // Folder and label names show as typed.
    PlainText::makePlain(box);
    QPushButton *remove = box->addButton(QStringLiteral("Remove Source"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Cancel is the default, so pressing Return does not remove the source.
    box->setDefaultButton(QMessageBox::Cancel);
    QPointer<AppModel> live(&model_);
    const SlotID id = id_;
    // The window owns the box, and the box is the connection's context, so the answer is handled
    // without this row. Any button other than the one added for removal leaves the source alone.
    connect(box, &QMessageBox::buttonClicked, box, [live, id, remove](QAbstractButton *button) {
        if (button == remove && live)
            live->removeSource(id);
    });
    // Turns null once the closed box is deleted, which allows the question to be asked again.
    removal_ = box;
    box->open();
}

// The current slot is passed along so that the dialog opens at its folder and the new slot keeps
// its on or off state. On cancel the callback gets no slot and the settings stay as they are.
void FolderRowView::chooseFolder() {
    QPointer<FolderRowView> self(this);
    QPointer<AppModel> live(&model_);
    const SlotID id = id_;
    FolderPicker::chooseFolder(model_, services_, id_, slot(), window(),
                               [self, live, id](std::optional<FolderSlot> picked) {
                                   if (!picked || !live)
                                       return;
                                   live->settings().setSlot(*picked, id);
                               });
}

void FolderRowView::chooseShareFolder() {
    QPointer<AppModel> live(&model_);
    const SlotID id = id_;
    FolderPicker::chooseShareFolder(model_, services_, id_, slot(), window(),
                                    [live, id](std::optional<FolderSlot> picked) {
                                        if (picked && live)
                                            live->settings().setSlot(*picked, id);
                                    });
}

void FolderRowView::openSSHSheet() {
    // The menu entry is disabled in this case, but the method is public and calling an empty
    // std::function would throw.
    if (!services_.sshStationSheet)
        return;
    QPointer<AppModel> live(&model_);
    const SlotID id = id_;
    services_.sshStationSheet(model_.labels().label(id_), slot(), window(),
                              [live, id](const FolderSlot &chosen) {
                                  if (!live)
                                      return;
                                  live->settings().setSlot(chosen, id);
                                  // The sheet chooses only after a login that works: a refusal met
                                  // before (a changed host key, now confirmed) is over.
                                  if (chosen.ssh)
                                      live->noteLoginTest(id, *chosen.ssh, false, true, QString());
                              });
}

void FolderRowView::copyPath() {
    const FolderSlot current = slot();
    // Returning before clear() keeps what the clipboard held when there is no path to copy.
    if (!current.isConfigured())
        return;
    QApplication::clipboard()->clear();
    // Copies the slot's full location, not the text on screen, which may be shortened to fit.
    QApplication::clipboard()->setText(current.locationText());
}
