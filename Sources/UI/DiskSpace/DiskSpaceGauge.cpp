/*
 * Shows disk usage as a painted bar, a text label or both, depending on the style. setValues()
 * stores the inputs and calls refresh(), which sets the label's text, colour and margins, the
 * tooltips and the accessible name. The bar is no widget of its own: paintEvent() draws it at
 * barRect(), in the space that the layout's left margin keeps free. Level and caption are worked
 * out from the stored values whenever they are needed.
 */
#include "UI/DiskSpace/DiskSpaceGauge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
constexpr double barHeight = 5;
constexpr double rowBarWidth = 120;
constexpr int spacing = 8;
} // namespace

DiskSpaceGauge::DiskSpaceGauge(QWidget *parent) : QWidget(parent), text_(new QLabel(this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(false);
    layout->addWidget(text_, 1);
    // The label and its layout must exist by now, as refresh() uses both.
    refresh();
}

void DiskSpaceGauge::setValues(const DiskSpace &space, std::optional<double> daysLeft,
                               const DiskSpace::Thresholds &thresholds, Style style) {
    space_ = space;
    daysLeft_ = daysLeft;
    thresholds_ = thresholds;
    style_ = style;
    refresh();
}

DiskSpace::Level DiskSpaceGauge::level() const {
    return space_.level(thresholds_);
}

QString DiskSpaceGauge::caption() const {
    return diskSpaceCaption(space_, daysLeft_);
}

QColor DiskSpaceGauge::levelColor(DiskSpace::Level level, const QPalette &palette) {
    switch (level) {
    case DiskSpace::Level::critical:
        return QColor(255, 59, 48);
    case DiskSpace::Level::low:
        return QColor(255, 149, 0);
    case DiskSpace::Level::ok:
        break;
    }
    return palette.color(QPalette::PlaceholderText);
}

QColor DiskSpaceGauge::fillColor(DiskSpace::Level level, const QPalette &palette) {
    if (level != DiskSpace::Level::ok)
        return levelColor(level, palette);
    QColor accent = palette.color(QPalette::Highlight);
    // Only the normal accent fill is softened; the warning colours stay at full strength.
    accent.setAlphaF(0.75f);
    return accent;
}

double DiskSpaceGauge::fillWidth(const DiskSpace &space, double barWidth) {
    // An unknown total fills the bar, and a fraction outside 0 to 1 is pulled back into it. In a
    // bar 120 wide, a share of 0.5 gives 60, while 0.01 gives 1.2, which is raised to 3 so that
    // the fill stays visible.
    const double share = space.total > 0 ? std::clamp(space.usedFraction(), 0.0, 1.0) : 1.0;
    return std::max(3.0, barWidth * share);
}

void DiskSpaceGauge::refresh() {
    const QString text = caption();
    const DiskSpace::Level current = level();
    QPalette palette = text_->palette();
    // A label draws its text in the WindowText role, so the level's colour is put there, on the
    // label's palette only.
    palette.setColor(QPalette::WindowText, levelColor(current, this->palette()));
    text_->setPalette(palette);
    QFont font = text_->font();
    // The weight is set both ways, so the label returns to normal once the disk is ok again or the
    // style changes.
    font.setWeight(style_ == Style::compact && current != DiskSpace::Level::ok ? QFont::DemiBold
                                                                               : QFont::Normal);
    text_->setFont(font);
    // The cast holds because the constructor installs a QHBoxLayout.
    auto *layout = static_cast<QHBoxLayout *>(this->layout());
    switch (style_) {
    case Style::bar:
        // The caption starts at 128, after the bar's 120 and a gap of 8. The compact style sets
        // the margin back to 0, since one gauge can change style between calls.
        layout->setContentsMargins(int(rowBarWidth) + spacing, 0, 0, 0);
        text_->setVisible(true);
        // Uses the width at this moment, which may change later; paintEvent() cuts the caption
        // again. A gauge 300 wide leaves 172 for the text, and one narrower than 128 leaves 0
        // rather than a negative width.
        text_->setText(text_->fontMetrics().elidedText(text, Qt::ElideRight,
                                                       std::max(0, width() - int(rowBarWidth) - spacing)));
        setToolTip(QString());
        // Screen readers get the full caption, even when the visible one is cut.
        setAccessibleName(QStringLiteral("Disk: ") + text);
        setMinimumHeight(std::max(int(barHeight), text_->sizeHint().height()));
        break;
    case Style::compact:
        layout->setContentsMargins(0, 0, 0, 0);
        text_->setVisible(true);
        text_->setText(space_.freeLabel());
        setToolTip(text);
        setAccessibleName(space_.freeLabel());
        break;
    case Style::fullBar:
        text_->setVisible(false);
        setToolTip(text);
        setAccessibleName(QStringLiteral("Disk: ") + text);
        setMinimumHeight(int(barHeight));
        break;
    }
    text_->setToolTip(style_ == Style::compact ? text : QString());
    QWidget::update();
}

QRectF DiskSpaceGauge::barRect() const {
    if (style_ == Style::fullBar)
        return QRectF(0, (height() - barHeight) / 2, width(), barHeight);
    // Centred from top to bottom: in a height of 25 the bar starts at 10. The left edge is 0 in
    // both bar styles.
    return QRectF(0, (height() - barHeight) / 2, rowBarWidth, barHeight);
}

void DiskSpaceGauge::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    if (style_ == Style::compact)
        return;
    if (style_ == Style::bar) {
        // The caption is cut to the width the row has now.
        const QString text = caption();
        const QString shown = text_->fontMetrics().elidedText(
            text, Qt::ElideRight, std::max(0, width() - int(rowBarWidth) - spacing));
        // Setting a label's text asks for another repaint, so it is done only when the text
        // differs; without the test, painting would keep triggering itself.
        if (text_->text() != shown)
            text_->setText(shown);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();
    // The track is a faint tint of the text colour, so it follows light and dark palettes.
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.08f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(bar, barHeight / 2, barHeight / 2);
    QRectF fill = bar;
    fill.setWidth(fillWidth(space_, bar.width()));
    painter.setBrush(fillColor(level(), palette()));
    painter.drawRoundedRect(fill, barHeight / 2, barHeight / 2);
}
