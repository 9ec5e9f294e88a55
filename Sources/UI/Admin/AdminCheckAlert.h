#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// The alert of an administrator check that could not run at all (no polkit agent, no pkexec): a
// refusal by the person stays silent, this one says why, so that the button visibly answers.
namespace AdminCheckAlert {
inline const QString title = QStringLiteral("The administrator check could not run");

// Opens the alert over `parent`'s window without blocking; it deletes itself when closed.
QMessageBox *show(QWidget *parent, const QString &why);
} // namespace AdminCheckAlert
