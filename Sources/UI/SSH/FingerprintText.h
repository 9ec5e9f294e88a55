#pragma once

#include <QTextEdit>

// A host key's type and fingerprint as a person compares them: in the fixed-width font, selectable,
// and wrapped anywhere inside the fingerprint when it does not fit on one line, so that no character
// of it is ever cut off, whatever the width and the font. Its height follows its width.
class FingerprintText : public QTextEdit {
    Q_OBJECT
public:
    explicit FingerprintText(QWidget *parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString &text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The room around the text inside the widget, across and down.
    QSize chrome() const;
};
