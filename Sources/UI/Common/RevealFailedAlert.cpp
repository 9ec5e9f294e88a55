/*
 * Builds a warning for a path and opens it without waiting for an answer.
 */
#include "UI/Common/RevealFailedAlert.h"

#include "UI/Common/PlainText.h"

#include <QDir>
#include <QMessageBox>
#include <QWidget>

namespace RevealFailedAlert {

QString text(const QString &path) {
    return QStringLiteral("No file manager could show “%1”.").arg(QDir::toNativeSeparators(path));
}

QMessageBox *show(QWidget *parent, const QString &path) {
    // The alert belongs to the whole window, not to the widget inside it.
    auto *alert = new QMessageBox(QMessageBox::Warning, title, text(path), QMessageBox::Ok,
                                  parent ? parent->window() : nullptr);
    alert->setObjectName(QStringLiteral("revealFailedAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setInformativeText(advice);
    // Only now does the informative text have a label for makePlain() to find.
    PlainText::makePlain(alert);
    alert->open();
    return alert;
}

} // namespace RevealFailedAlert
