/*
 * Builds the warning box, passes it to makePlain once both texts are set, and returns a pointer
 * that dangles after the box closes, because WA_DeleteOnClose deletes it.
 */
#include "UI/Admin/AdminCheckAlert.h"

#include "UI/Common/PlainText.h"

#include <QMessageBox>
#include <QWidget>

namespace AdminCheckAlert {

QMessageBox *show(QWidget *parent, const QString &why) {
    auto *alert = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok,
                                  parent ? parent->window() : nullptr);
    alert->setObjectName(QStringLiteral("adminCheckAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setInformativeText(why);
    PlainText::makePlain(alert);
    alert->open();
    return alert;
}

} // namespace AdminCheckAlert
