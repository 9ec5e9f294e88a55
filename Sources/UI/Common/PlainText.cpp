/*
 * Escapes or switches off the two things Qt reads into text: markup and the "&" of mnemonics.
 */
#include "UI/Common/PlainText.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocumentFragment>
#include <QWidget>

namespace PlainText {

QString toolTip(const QString &text) {
    if (!Qt::mightBeRichText(text))
        return text;
    QString escaped = text.toHtmlEscaped();
    // After the escaping, or the break itself would be escaped; HTML would show a bare newline as
    // a space.
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<qt>") + escaped + QStringLiteral("</qt>");
}

void setToolTip(QWidget *widget, const QString &text) {
    widget->setToolTip(toolTip(text));
}

QString shownToolTip(const QString &toolTip) {
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    return QTextDocumentFragment::fromHtml(toolTip).toPlainText();
}

void makePlain(QMessageBox *box) {
    box->setTextFormat(Qt::PlainText);
    for (QLabel *label : box->findChildren<QLabel *>()) {
        // A label without text, such as one holding only an icon, is left alone.
        if (!label->text().isEmpty())
            label->setTextFormat(Qt::PlainText);
    }
}

QString buttonText(const QString &text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

} // namespace PlainText
