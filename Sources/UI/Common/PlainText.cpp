#include "UI/Common/PlainText.h"

#include <QTextDocumentFragment>
#include <QWidget>

namespace PlainText {

QString toolTip(const QString &text) {
    if (!Qt::mightBeRichText(text))
        return text;
    QString escaped = text.toHtmlEscaped();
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

QString buttonText(const QString &text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

} // namespace PlainText
