/*
 * Takes a typed share address through reading, connecting and reporting, and closes only on full
 * success. A click on Connect reads the address; a reading without an entry stops there with its
 * problem shown, otherwise the fields are locked and the connector gets the share's URL. Its
 * callback unlocks them and either shows what went wrong, leaving the dialog open for another try,
 * or stores the results and accepts. One label carries both progress and errors.
 */
#include "UI/Shares/ShareAddressDialog.h"

#include "Monitor/ShareAddressEntry.h"
#include "UI/Common/Tints.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ShareAddressDialog::ShareAddressDialog(Connector connector, QWidget *parent)
    : QDialog(parent), connector_(std::move(connector)) {
    setObjectName(QStringLiteral("shareAddress"));
    setWindowTitle(QStringLiteral("Connect to Share"));
    auto *column = new QVBoxLayout(this);

    auto *lead = new QLabel(QStringLiteral("Address of the share:"), this);
    column->addWidget(lead);
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("address"));
    address_->setPlaceholderText(QStringLiteral("smb://server/share"));
    address_->setMinimumWidth(360);
    column->addWidget(address_);
    auto *note =
        new QLabel(QStringLiteral("For example smb://nas.local/photos, smb://192.168.1.20:4450/photos or "
                                  "nas.local/photos. If the share needs a login, you’ll be asked for it."),
                   this);
    note->setWordWrap(true);
    Tints::setSecondary(note);
    column->addWidget(note);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problem"));
    // Server answers come from outside: shown as they are, never as markup.
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    problem_->hide();
    column->addWidget(problem_);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel);
    // ActionRole keeps the button box from emitting accepted on a click: the dialog must stay open
    // while the connection runs, and tryConnect's callback closes it.
    connect_ = buttons->addButton(QStringLiteral("Connect"), QDialogButtonBox::ActionRole);
    connect_->setObjectName(QStringLiteral("connect"));
    connect_->setDefault(true);
    connect(connect_, &QPushButton::clicked, this, &ShareAddressDialog::tryConnect);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    address_->setFocus();
}

// Shows the text in the one message line, in red for an error; an empty text hides the line.
void ShareAddressDialog::showProblem(const QString &text, bool isError) {
    problem_->setText(text);
    QPalette palette = problem_->palette();
    // The label keeps the palette of the previous message, so a neutral text has to set the
    // dialog's own colour again or it would stay red after an error.
    palette.setColor(QPalette::WindowText,
                     isError ? QColor(Qt::red) : this->palette().color(QPalette::WindowText));
    problem_->setPalette(palette);
    problem_->setVisible(!text.isEmpty());
    // The dialog grows for the problem line, wrapped to the dialog's width, rather than letting it
    // cover the note above or clip its own second line.
    layout()->activate();
    // Wrapped labels get taller as the dialog gets narrower, so the height is asked for the
    // present width; a plain size hint would not take that width into account. The dialog only
    // grows here: with 260 needed, a height of 200 becomes 260 and one of 300 stays.
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                     : layout()->totalSizeHint().height();
    if (height() < needed)
        resize(width(), needed);
}

void ShareAddressDialog::tryConnect() {
    const ShareAddressEntry::Reading reading = ShareAddressEntry::read(address_->text());
    if (!reading.entry) {
        showProblem(reading.problem, true);
        address_->setFocus();
        return;
    }
    const ShareAddressEntry::Entry entry = *reading.entry;
    // Locked until the callback runs, so that a second click or Return cannot start another
    // connection and the address stays the one being tried.
    connect_->setEnabled(false);
    address_->setEnabled(false);
    showProblem(QStringLiteral("Connecting…"), false);
    // The answer may come after the dialog is gone; the guarded pointer turns null then and the
    // callback does nothing. The entry is captured by value because this function may have
    // returned by that time.
    QPointer<ShareAddressDialog> self(this);
    connector_(entry.shareURL, [self, entry](const ShareMounter::Result &result) {
        if (!self)
            return;
        self->connect_->setEnabled(true);
        self->address_->setEnabled(true);
        // While the field was disabled the focus went on to Cancel: it comes back, so that typing
        // mends the address and Return connects again.
        self->address_->setFocus();
        // Checked before the mounted flag, so that a login the person cancelled is told in the
        // neutral colour and not as a failed connection.
        if (result.loginCancelled) {
            self->showProblem(QStringLiteral("The login was cancelled. Connect to be asked again."), false);
            return;
        }
        if (!result.mounted) {
            self->showProblem(QStringLiteral("Couldn’t connect: ") + result.failure, true);
            return;
        }
        if (result.mountPoint.isEmpty()) {
            self->showProblem(QStringLiteral("The share is connected, but it has no folder on this computer "
                                             "(is the gvfs-fuse package installed?)."),
                              true);
            return;
        }
        // Stored before accept(), which announces the result: whoever reacts to it can read the
        // getters at once.
        self->mountPoint_ = result.mountPoint;
        self->shareURL_ = entry.shareURL;
        self->folder_ = entry.folder;
        self->accept();
    });
}
