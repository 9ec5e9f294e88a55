#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QPainter;

// The symbols the windows show, named as the rest of the program names them
// ("checkmark.circle.fill", "trash", …) and drawn here as simple vector shapes in a tint, so no
// icon theme is needed. Every widget that shows one carries its name in the property "symbol".
namespace Symbols {

// Draws the symbol into the square that fits `bounds`.
void paint(QPainter &painter, const QRectF &bounds, const QString &name, const QColor &tint);
// Whether the name has a shape of its own (others are drawn as a plain dot).
bool hasShape(const QString &name);
QIcon icon(const QString &name, const QColor &tint, int size = 16);
// Gives a button the symbol as its icon and records its name.
void setButtonSymbol(QAbstractButton *button, const QString &name, const QColor &tint, int size = 14);

} // namespace Symbols

// One symbol as a widget of a fixed square size.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString &name, const QColor &tint, int size = 14, QWidget *parent = nullptr);

    void setSymbol(const QString &name, const QColor &tint);
    QString symbol() const { return name_; }
    QColor tint() const { return tint_; }
    // 1 at rest; the check mark's bounce scales it for a moment.
    void setScale(double scale);
    // Degrees clockwise (a chevron pointing down is "chevron.right" turned a quarter).
    void setRotation(double degrees);
    double rotation() const { return rotation_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString name_;
    QColor tint_;
    double scale_ = 1.0;
    double rotation_ = 0;
};
