/*
 * Runs a look, ask, remove and report sequence from one button. start() searches on a pool thread,
 * ask() shows the result, removeFound() removes on a pool thread once the person agrees, and
 * tell() shows the totals. Each worker posts its result back to the GUI thread, where all the
 * widget work is done. finished() comes either when the question is answered without removing or
 * after the outcome box is opened.
 */
#include "UI/MainWindow/KeptCopiesButton.h"

#include "Records/ByteCountText.h"
#include "UI/Admin/AdminOnly.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>

namespace {

const QString kButtonText = QStringLiteral("Remove Copies Also in the Archive…");

QString files(qint64 count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

QString copies(qint64 count) {
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" kept copy") : QStringLiteral(" kept copies"));
}

// Adds up the copies that can go across the folders; a total of 0 switches both the question's
// wording and its buttons to the "nothing to remove" form.
qint64 countOf(const QList<KeptCopies::Found> &found) {
    qint64 total = 0;
    for (const KeptCopies::Found &folder : found)
        total += folder.count();
    return total;
}

qint64 bytesOf(const QList<KeptCopies::Found> &found) {
    qint64 total = 0;
    for (const KeptCopies::Found &folder : found)
        total += folder.bytes();
    return total;
}

} // namespace

KeptCopiesButton::KeptCopiesButton(std::function<QStringList()> keptFolders, QWidget *parent)
    : QWidget(parent), keptFolders_(std::move(keptFolders)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = new QPushButton(kButtonText);
    button_->setObjectName(QStringLiteral("removeKeptCopies"));
    button_->setToolTip(
        QStringLiteral("Looks for kept files whose bytes the archive also holds, and says how "
                       "many and how much before anything is removed"));
    connect(button_, &QPushButton::clicked, this, &KeptCopiesButton::start);
    row->addWidget(new AdminOnly(button_, this));
    row->addStretch(1);
}

QString KeptCopiesButton::questionText(const QList<KeptCopies::Found> &found) {
    const qint64 count = countOf(found);
    if (count == 0)
        return QStringLiteral("No kept file is also in the archive");
    return QStringLiteral("Remove ") + copies(count) + QStringLiteral(" (") +
           ByteCountText::fileSize(bytesOf(found)) + QStringLiteral(")?");
}

// Sets the copies that can go against everything kept. With 10 kept files of which 3 are also in
// the archive, it reports 10 files, says 3 go and that the other 10 - 3 = 7 stay.
QString KeptCopiesButton::questionDetail(const QList<KeptCopies::Found> &found) {
    qint64 keptCount = 0;
    qint64 keptBytes = 0;
    QStringList folders;
    for (const KeptCopies::Found &folder : found) {
        keptCount += folder.keptCount;
        keptBytes += folder.keptBytes;
        folders << folder.stationFolder;
    }
    const qint64 count = countOf(found);
    QString text = QStringLiteral("The kept folders hold ") + files(keptCount) + QStringLiteral(" (") +
                   ByteCountText::fileSize(keptBytes) + QStringLiteral(") that stations' sends replaced");
    if (count == 0)
        return text + QStringLiteral("; the archive holds the bytes of none of them elsewhere.");
    text += QStringLiteral(". The bytes of ") + files(count) +
            QStringLiteral(" are also in the archive, under the same name or another: only those copies go, "
                           "each checked again as it goes. The other ") +
            files(keptCount - count) + QStringLiteral(" stay.");
    return text;
}

// The first sentence is there even for a count of 0; changed, busy and failed files each add a
// sentence only when there are some, so a plain success stays one sentence long.
QString KeptCopiesButton::outcomeText(const KeptCopies::Removed &removed) {
    QString text = QStringLiteral("Removed ") + copies(removed.count) + QStringLiteral(" (") +
                   ByteCountText::fileSize(removed.bytes) + QStringLiteral(").");
    if (removed.changed > 0)
        text += QLatin1Char(' ') + files(removed.changed) +
                QStringLiteral(" changed since they were counted, and stay.");
    if (removed.busy > 0)
        text +=
            QLatin1Char(' ') + files(removed.busy) +
            QStringLiteral(" stay while a Remote Station's send is placing files there; try again later.");
    if (removed.errors > 0)
        text +=
            QLatin1Char(' ') + files(removed.errors) + QStringLiteral(" could not be removed (see the log).");
    return text;
}

void KeptCopiesButton::setBusy(bool busy) {
    button_->setEnabled(!busy);
    button_->setText(busy ? QStringLiteral("Looking through the kept files…") : kButtonText);
}

void KeptCopiesButton::start() {
    // The disabled button covers the time a worker runs, and `question_` covers the time the box
    // is open, when setBusy(false) has already enabled the button again. As a QPointer,
    // `question_` turns null when the box is deleted, which lets the next search start.
    if (!button_->isEnabled() || question_)
        return;
    QStringList stationFolders;
    // The callback is asked here, on the calling thread, so the worker gets a plain list of paths.
    // find() is given the parent of each kept folder: "/a/station/kept" becomes "/a/station".
    for (const QString &kept : keptFolders_())
        stationFolders << QFileInfo(kept).path();
    setBusy(true);
    // The button may be destroyed while the worker runs. The worker only carries this pointer
    // along; it is tested and used back on the GUI thread, where the widget is also destroyed, so
    // it can't vanish between the two.
    QPointer<KeptCopiesButton> self(this);
    QThreadPool::globalInstance()->start([self, stationFolders] {
        QList<KeptCopies::Found> found;
        for (const QString &folder : stationFolders)
            found << KeptCopies::find(folder);
        // Posted to the application object rather than to the button, since the button may be gone
        // by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, found] {
                if (self)
                    self->ask(found);
            },
            Qt::QueuedConnection);
    });
}

void KeptCopiesButton::ask(const QList<KeptCopies::Found> &found) {
    // The search is over, so the button gets its usual text back before the question opens; from
    // here on `question_` keeps a second search out.
    setBusy(false);
    const bool any = countOf(found) > 0;
    auto *box = new QMessageBox(any ? QMessageBox::Warning : QMessageBox::Information, questionText(found),
                                questionText(found), QMessageBox::NoButton, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(questionDetail(found));
    box->setTextFormat(Qt::PlainText);
    // Stays null when nothing was found, so pressing OK in that case goes straight to finished().
    QPushButton *remove = nullptr;
    if (any) {
        remove =
            box->addButton(QStringLiteral("Remove ") + copies(countOf(found)), QMessageBox::DestructiveRole);
        box->addButton(QMessageBox::Cancel);
        // Return picks Cancel, so removing takes a deliberate choice.
        box->setDefaultButton(QMessageBox::Cancel);
    } else {
        box->addButton(QMessageBox::Ok);
    }
    // `found` is captured by value: what is removed is the list that the question counted, not the
    // result of a new search.
    connect(box, &QMessageBox::buttonClicked, this, [this, remove, found](QAbstractButton *button) {
        if (remove && button == remove)
            removeFound(found);
        else
            emit finished();
    });
    question_ = box;
    // open() returns at once, so the answer arrives through the connection above, which must be
    // made first.
    box->open();
}

void KeptCopiesButton::removeFound(const QList<KeptCopies::Found> &found) {
    setBusy(true);
    // Must follow setBusy(true), which sets the text for searching; setBusy(false) in tell()
    // restores the usual one.
    button_->setText(QStringLiteral("Removing kept copies…"));
    QPointer<KeptCopiesButton> self(this);
    QThreadPool::globalInstance()->start([self, found] {
        // One total over all the folders, so the person gets a single outcome however many
        // stations there are.
        KeptCopies::Removed total;
        for (const KeptCopies::Found &folder : found) {
            const KeptCopies::Removed removed = KeptCopies::remove(folder);
            total.count += removed.count;
            total.bytes += removed.bytes;
            total.changed += removed.changed;
            total.errors += removed.errors;
            total.busy += removed.busy;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, total] {
                if (self)
                    self->tell(total);
            },
            Qt::QueuedConnection);
    });
}

void KeptCopiesButton::tell(const KeptCopies::Removed &removed) {
    setBusy(false);
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Kept copies removed"),
                                outcomeText(removed), QMessageBox::Ok, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    outcome_ = box;
    box->open();
    emit finished();
}
