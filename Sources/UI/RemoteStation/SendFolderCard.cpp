/*
 * Builds the card for one entry of the settings' folder list and writes the user's changes back
 * into the model. The widgets are filled by refresh from folder_, a copy that only setFolder
 * replaces, while the last result and the settings are read from the model each time. Changes take
 * the other way: a handler looks the stored entry up by its id inside updateSettings, then writes
 * a log line, and leaves folder_ as it is. An arrival name being edited waits in arrivalText_
 * until saveArrival stores it.
 */
#include "UI/RemoteStation/SendFolderCard.h"

#include "Admin/AdminLock.h"
#include "Platform/FileRevealer.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "UI/Admin/AdminOnly.h"
#include "UI/Common/ElidedCheckBox.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/LinkButton.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/RemoteStation/ArrivalEditor.h"
#include "UI/RemoteStation/RemoteStationWindowServices.h"
#include "UI/RemoteStation/SendFolderChooser.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The card's change lines all pass through here, so the paths and names in them are escaped in one
// place.
void logChange(const QString &line) {
    AdminLock::logSettingChange(LogEscape::escaped(line));
}

// The folder's path on a faint rounded field.
class PathField : public ElidedLabel {
public:
    using ElidedLabel::ElidedLabel;

protected:
    void paintEvent(QPaintEvent *event) override {
        {
            // The painter lives in its own block, so it has ended before the base class paints: a
            // widget can have only one active painter at a time. The field comes first, or it
            // would cover the text.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor fill = Tints::primary(palette());
            fill.setAlphaF(0.05);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        ElidedLabel::paintEvent(event);
    }
};

QToolButton *iconButton(const QString &symbol, const QString &help, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    Symbols::setButtonSymbol(button, symbol, Tints::primary(button->palette()), 14);
    button->setToolTip(help);
    return button;
}

// Applies a change to the stored entry with this id, as one change of the settings; false when no
// entry has it (nothing is stored then).
bool updateStoredFolder(RemoteStationModel &model, const QUuid &id,
                        const std::function<void(SendFolder &)> &change) {
    // Set from inside the lambda through a reference, so the answer relies on updateSettings
    // running the lambda before it returns.
    bool found = false;
    model.updateSettings([&](RemoteStationSettings &settings) {
        for (SendFolder &entry : settings.folders) {
            if (entry.id == id) {
                change(entry);
                found = true;
                // Stops at the first match: ids are taken to be unique in the list.
                return;
            }
        }
    });
    return found;
}

} // namespace

SendFolderCard::SendFolderCard(RemoteStationModel &model, const RemoteStationWindowServices &services,
                               const SendFolder &folder, QWidget *parent)
    : Card(nullptr, parent), model_(model), services_(services), folder_(folder) {
    setObjectName(QStringLiteral("sendFolderCard"));
    // Everything shown sits in one inner widget, so that the lock and the fading can each take it
    // whole while the card's own frame stays outside both.
    content_ = new QWidget(this);
    auto *column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    // A folder's name can be longer than the window is wide: shortened in its middle, whole in its
    // tooltip, so that it never widens the tab past the buttons.
    send_ = new ElidedCheckBox(content_);
    send_->setObjectName(QStringLiteral("sendFolder"));
    Tints::setRelativeFont(send_, 1.0, false, true);
    top->addWidget(send_);
    top->addStretch(1);
    // A failed send's result carries the whole error: one line, shortened at its end where the row
    // has no room for it, whole in its tooltip, so that it never widens the tab past the buttons.
    result_ = new ElidedLabel(QString(), content_);
    result_->setElideMode(Qt::ElideRight);
    result_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    result_->setObjectName(QStringLiteral("lastResult"));
    Tints::setSecondary(result_);
    top->addWidget(result_);
    remove_ = iconButton(QStringLiteral("trash"), removeHelp, content_);
    remove_->setObjectName(QStringLiteral("removeFolder"));
    top->addWidget(remove_);
    column->addLayout(top);
    // clicked comes only from the user, unlike toggled: setChecked in refresh therefore never
    // writes the settings back.
    connect(send_, &QCheckBox::clicked, this, [this](bool on) { setFolderEnabled(on); });
    connect(remove_, &QToolButton::clicked, this, &SendFolderCard::remove);

    auto *pathRow = new QHBoxLayout;
    pathRow->setContentsMargins(20, 0, 0, 0);
    pathRow->setSpacing(8);
    path_ = new PathField(QString(), content_);
    path_->setObjectName(QStringLiteral("folderPath"));
    path_->setElideMode(Qt::ElideMiddle);
    path_->setContentsMargins(8, 4, 8, 4);
    path_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pathRow->addWidget(path_, 1);
    change_ = new QPushButton(QStringLiteral("Change…"), content_);
    change_->setObjectName(QStringLiteral("changeFolder"));
    change_->setAutoDefault(false);
    pathRow->addWidget(change_);
    reveal_ = iconButton(QStringLiteral("magnifyingglass"), QStringLiteral("Show in File Manager"), content_);
    reveal_->setObjectName(QStringLiteral("showInFinder"));
    pathRow->addWidget(reveal_);
    column->addLayout(pathRow);
    connect(change_, &QPushButton::clicked, this, &SendFolderCard::changeFolder);
    connect(reveal_, &QToolButton::clicked, this, &SendFolderCard::showInFinder);

    auto *arrivalRow = new QHBoxLayout;
    arrivalRow->setContentsMargins(20, 0, 0, 0);
    arrivalRow->setSpacing(6);
    arrivalRow->addWidget(
        new SymbolView(QStringLiteral("arrow.right"), Tints::accent(palette()), 11, content_));
    auto *arrivesIn = new QLabel(QStringLiteral("Arrives in:"), content_);
    arrivesIn->setTextFormat(Qt::PlainText);
    Tints::setSecondary(arrivesIn);
    arrivalRow->addWidget(arrivesIn);
    arrival_ = new ElidedLabel(QString(), content_);
    arrival_->setObjectName(QStringLiteral("arrivesIn"));
    arrival_->setElideMode(Qt::ElideMiddle);
    arrivalRow->addWidget(arrival_, 1);
    edit_ = new LinkButton(QStringLiteral("Edit…"), content_);
    edit_->setObjectName(QStringLiteral("editArrival"));
    arrivalRow->addWidget(edit_);
    column->addLayout(arrivalRow);
    connect(edit_, &QPushButton::clicked, this, &SendFolderCard::beginArrivalEdit);

    // The widget takes ownership of its effect; fade_ is kept only so that refresh can set it.
    fade_ = new QGraphicsOpacityEffect(content_);
    content_->setGraphicsEffect(fade_);
    // Adding, switching and removing folders decides which files are sent and, with deleting on,
    // which are deleted here: locked with the rest of the setup.
    layout()->addWidget(new AdminOnly(content_, services_.adminLock(), this));

    // Results and settings change independently of each other, so both lead to refresh. It reads
    // folder_, so a changed entry shows only once setFolder has brought the new copy.
    connect(&model_, &RemoteStationModel::folderResultChanged, this, &SendFolderCard::refresh);
    connect(&model_, &RemoteStationModel::settingsChanged, this, &SendFolderCard::refresh);
    refresh();
}

// Gives the value set by refresh, even while the effect is disabled: 1.0 for a folder that is
// switched on, 0.6 for one that is off.
double SendFolderCard::contentOpacity() const {
    return fade_->opacity();
}

// An arrival editor that is open keeps its text, since neither this nor refresh touches
// arrivalText_.
void SendFolderCard::setFolder(const SendFolder &folder) {
    folder_ = folder;
    refresh();
}

void SendFolderCard::refresh() {
    const QString name = RemoteStationTexts::folderName(folder_);
    // A button reads an "&" in its text as the mark of a shortcut key, and a folder's name may
    // contain one, hence buttonText. The tooltip gets the name itself.
    send_->setText(PlainText::buttonText(QStringLiteral("Send ") + name));
    PlainText::setToolTip(send_, name);
    send_->setChecked(folder_.enabled);
    // Results are kept by folder id, so one still belongs to this card after the folder's path has
    // changed. Without a result the label is hidden and its old text stays unseen.
    const auto result = model_.folderResult().constFind(folder_.id);
    const bool hasResult = result != model_.folderResult().cend();
    result_->setVisible(hasResult);
    if (hasResult) {
        const QString line = QStringLiteral("Last: ") + RemoteStationTexts::sshCause(result.value());
        result_->setText(line);
        PlainText::setToolTip(result_, line);
    }
    path_->setText(folder_.path);
    PlainText::setToolTip(path_, folder_.path);
    // Takes the settings as well as the entry, so the line is worked out anew on each settings
    // change, even when this entry stayed the same.
    arrival_->setText(RemoteStationTexts::arrivalText(model_.settings(), folder_));
    fade_->setOpacity(folder_.enabled ? 1.0 : 0.6);
    // Fully opaque content draws without the effect.
    fade_->setEnabled(!folder_.enabled);
}

void SendFolderCard::setFolderEnabled(bool on) {
    // Copied before the update, because a setFolder call during it would replace folder_; the log
    // line is to describe the entry as it was before the switch.
    const SendFolder copy = folder_;
    updateStoredFolder(model_, folder_.id, [on](SendFolder &entry) { entry.enabled = on; });
    logChange(RemoteStationTexts::enabledChangeLine(copy, on));
}

void SendFolderCard::remove() {
    // Id and path are copied first, so that nothing after the update reads the card, which has
    // lost its entry by then.
    const QUuid id = folder_.id;
    const QString path = folder_.path;
    model_.updateSettings([id](RemoteStationSettings &settings) {
        // Removes the entry from the settings only; the folder on disk is not touched. An id that
        // is no longer in the list removes nothing.
        settings.folders.removeIf([id](const SendFolder &entry) { return entry.id == id; });
    });
    logChange(QStringLiteral("remote: removed folder ") + path);
}

void SendFolderCard::changeFolder() {
    // The answer may come long after this call returned. The callback therefore holds the id and a
    // guarded pointer to the model, and not the card, so a choice is still stored if the card was
    // replaced meanwhile.
    QPointer<RemoteStationModel> live(&model_);
    const QUuid id = folder_.id;
    SendFolderChooser::chooseSendFolder(
        folder_, services_, window(), [live, id](std::optional<SendFolder> picked) {
            // A cancelled dialog, or a model that is gone, changes and logs nothing.
            if (!picked || !live)
                return;
            // The entry keeps its id, switch and arrival name; only where it is changes.
            const bool found = updateStoredFolder(*live, id, [&picked](SendFolder &entry) {
                // Only these two fields are taken, because picked was copied from the entry as it
                // was when the dialog opened. If the folder was switched off in the meantime,
                // assigning picked whole would switch it on again.
                entry.path = picked->path;
                entry.bookmark = picked->bookmark;
            });
            // An entry removed while the dialog was open is not brought back, and no change is
            // logged for it.
            if (found)
                logChange(QStringLiteral("remote: folder changed to ") + picked->path);
        });
}

void SendFolderCard::showInFinder() {
    // Without a revealer among the services the button does nothing.
    if (services_.revealer)
        services_.revealer->reveal(folder_.path);
}

void SendFolderCard::beginArrivalEdit() {
    // An entry without an arrival name of its own starts with an empty field.
    arrivalText_ = folder_.arrivesAs.value_or(QString());
    editingArrival_ = true;
    if (editor_)
        editor_->close();
    // The editor's callbacks hold a guarded pointer, so one that runs after the card is destroyed
    // does nothing.
    QPointer<SendFolderCard> self(this);
    ArrivalEditor::Actions actions;
    // Each edit is copied into the card, so saveArrival needs only arrivalText_ and not the
    // editor.
    actions.textEdited = [self](const QString &text) {
        if (self)
            self->arrivalText_ = text;
    };
    actions.useFolderName = [self] {
        if (self)
            self->useFolderName();
    };
    actions.save = [self] {
        if (self)
            self->saveArrival();
    };
    actions.cancel = [self] {
        if (self)
            self->cancelArrivalEdit();
    };
    // The folder's own name is handed over separately from the text, which may be empty or a
    // different name.
    editor_ =
        new ArrivalEditor(edit_, arrivalText_, RemoteStationTexts::lastComponent(folder_.path), actions);
    // A click outside or Escape closes it like Cancel.
    editor_->setOnClose([self] {
        if (self)
            self->editingArrival_ = false;
    });
    editor_->present();
    editor_->field()->setFocus();
}

// Sets the card's text as well as the field, so that saving does not depend on the editor
// reporting a text it was given by code. Nothing is stored until saveArrival.
void SendFolderCard::useFolderName() {
    arrivalText_ = RemoteStationTexts::lastComponent(folder_.path);
    if (editor_)
        editor_->setText(arrivalText_);
}

void SendFolderCard::cancelArrivalEdit() {
    // Cleared here and not left to the editor's close callback, so the state is also right when
    // the editor no longer exists. The typed text stays in arrivalText_ until the next edit
    // overwrites it.
    editingArrival_ = false;
    if (editor_)
        editor_->close();
}

void SendFolderCard::saveArrival() {
    // May give no name at all; the entry's arrivesAs is then cleared, and the next edit starts
    // with an empty field.
    const std::optional<QString> name = RemoteStationTexts::normalizedArrivalName(arrivalText_);
    // Kept for the log line, which needs the entry as it was before the new name was stored.
    const SendFolder copy = folder_;
    editingArrival_ = false;
    if (editor_)
        editor_->close();
    updateStoredFolder(model_, folder_.id, [name](SendFolder &entry) { entry.arrivesAs = name; });
    logChange(RemoteStationTexts::arrivalChangeLine(copy, name));
}
