#pragma once

#include <QLabel>

// A word-wrapped label of at most a given number of lines that takes the height its text needs up
// to that limit. A longer text ends its last line with an ellipsis, never with a line cut in half,
// and shows whole as the tooltip. text() is always the whole text; it shows as plain text.
class LineLimitedLabel : public QLabel {
    Q_OBJECT
public:
    explicit LineLimitedLabel(int maxLines, QWidget *parent = nullptr);

    void setLineLimit(int maxLines);
    int lineLimit() const { return maxLines_; }
    // The lines as drawn at a width: at most the limit, the last one elided when text is left over.
    QStringList shownLines(int width) const;
    QStringList shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int textWidth(int width) const;
    void refreshToolTip();

    int maxLines_;
};
