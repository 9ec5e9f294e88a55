#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// Text from elsewhere (file, share and station names, labels the user typed) must show as typed:
// never as markup and never as a keyboard mnemonic.
namespace PlainText {

// A tooltip that shows `text` literally: text that Qt would take for markup is escaped and wrapped
// so that its characters come out unchanged.
QString toolTip(const QString &text);
void setToolTip(QWidget *widget, const QString &text);
// What a tooltip made by toolTip() shows.
QString shownToolTip(const QString &toolTip);
// Makes every text of an alert plain, the informative line included (setTextFormat alone leaves
// that one interpreting markup). Call after the texts are set.
void makePlain(QMessageBox *box);
// A button or check box title: "&" doubled so it stays an ampersand.
QString buttonText(const QString &text);

} // namespace PlainText
