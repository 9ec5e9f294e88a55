#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// Tells the person that a folder could not be shown: no file manager answered and the folder
// could not be opened either (a desktop without a file manager). Only a log line would otherwise
// be left of the click.
namespace RevealFailedAlert {
inline const QString title = QStringLiteral("No file manager could show the folder");

inline const QString advice = QStringLiteral("Install a file manager, or open the folder yourself.");

// "No file manager could show “<path>”." (plain text: the path is shown as it is).
QString text(const QString &path);
// Opens the alert without blocking; it deletes itself when closed.
QMessageBox *show(QWidget *parent, const QString &path);
} // namespace RevealFailedAlert
