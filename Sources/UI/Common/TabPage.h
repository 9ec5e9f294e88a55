#pragma once

#include <QScrollArea>

class QLabel;
class QVBoxLayout;

// A tab of a full window: a frameless scroll area, its bar shown when the page does not fit, over one page
// whose parts stack in a column 16 points in from the edges and 12 apart. A click on the page's empty space
// ends text editing, and no number field on it takes the focus by itself when the window opens.
class TabPage : public QScrollArea {
    Q_OBJECT
protected:
    explicit TabPage(QWidget *parent = nullptr);

    QWidget *page() const { return page_; }
    QVBoxLayout *pageColumn() const { return column_; }
    // Ends the column with the free space and puts the page in the scroll area; call once the
    // parts are in.
    void finishPage();

    // A line of plain text in the secondary colour.
    static QLabel *secondaryLabel(const QString &text, QWidget *parent);

private:
    QWidget *page_;
    QVBoxLayout *column_;
};
