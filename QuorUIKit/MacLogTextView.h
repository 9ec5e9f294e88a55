#pragma once

#include <QColor>
#include <QFont>
#include <QPlainTextEdit>
#include <QStringList>

// The log viewer's text pane: read-only, selectable, monospaced lines, each coloured by its level
// marker. The text is rebuilt whole, and only when the lines differ from those it shows.
class MacLogTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MacLogTextView(QWidget *parent = nullptr);

    // The update rule: the same lines change nothing (no redraw, no scroll), however the colours
    // or autoTail changed; other lines replace the whole text, then scroll to the end when autoTail.
    void showLines(const QStringList &lines, bool autoTail, const QColor &errorColor, const QColor &infoColor,
                   const QColor &debugColor);

    // The lines shown now.
    QStringList lastLines() const { return lastLines_; }
    // How many times the text was rebuilt.
    int rebuildCount() const { return rebuilds_; }

    // The lines' font: the desktop's fixed-width font at its small text size, regular weight.
    static QFont lineFont();

    // A line's colour: the level colours, else `labelColor` for a line without a marker.
    static QColor colorFor(const QString &line, const QColor &errorColor, const QColor &infoColor,
                           const QColor &debugColor, const QColor &labelColor);

private:
    QStringList lastLines_;
    int rebuilds_ = 0;
};
