/*
 * Computes where the small window opens, how large it is and what is kept of its size, and
 * converts points and sizes to and from stored text. Widths pass through one clamp when they are
 * restored or dragged, while a height the user chose is kept apart from the content's own height.
 * That optional height acts as a minimum: the window grows with its content, and falls back to the
 * content's height once the choice is cleared.
 */
#include "App/MenuBar/PopOutGeometry.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace PopOutGeometry {

namespace {

QString number(double value) {
    // QString::number ignores the locale, so the decimal sign is always a point and numbersIn can
    // read the text back.
    return QString::number(value, 'g', 12);
}

QList<double> numbersIn(const QString &text) {
    static const QRegularExpression pattern(
        QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    QList<double> numbers;
    auto match = pattern.globalMatch(text);
    // Stops after two numbers; anything later in the text is ignored.
    while (match.hasNext() && numbers.size() < 2) {
        bool ok = false;
        const double value = match.next().captured().toDouble(&ok);
        // An unusable number such as 1e999 becomes 0 instead of being skipped, so the second
        // number keeps its place.
        numbers << (ok && std::isfinite(value) ? value : 0.0);
    }
    return numbers;
}

std::optional<double> positiveNumber(const QVariant &stored) {
    if (!stored.isValid())
        return std::nullopt;
    bool ok = false;
    const double value = stored.toDouble(&ok);
    // Zero, negative and non-finite values count as nothing stored.
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

double clampWidth(double width) {
    // Checked first because std::clamp would let NaN through; infinity gives the minimum as well.
    if (!std::isfinite(width))
        return minWidth;
    return std::clamp(width, minWidth, maxWidth);
}

double contentWidthFrom(const QVariant &stored, double defaultWidth) {
    const auto value = positiveNumber(stored);
    // The default is returned as passed, without clamping.
    return value ? clampWidth(*value) : defaultWidth;
}

std::optional<double> userHeightFrom(const QVariant &stored) {
    return positiveNumber(stored);
}

QString pointText(const QPointF &point) {
    return QStringLiteral("{") + number(point.x()) + QStringLiteral(", ") + number(point.y()) +
           QStringLiteral("}");
}

std::optional<QPointF> parsePoint(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QList<double> numbers = numbersIn(*text);
    // Only absent text gives none; text with fewer than two numbers gives the origin.
    if (numbers.size() < 2)
        return QPointF(0, 0);
    return QPointF(numbers[0], numbers[1]);
}

QString sizeText(const QSizeF &size) {
    return QStringLiteral("{") + number(size.width()) + QStringLiteral(", ") + number(size.height()) +
           QStringLiteral("}");
}

QSizeF savedFullSize(const std::optional<QString> &text) {
    if (text) {
        const QList<double> numbers = numbersIn(*text);
        // "{500, 700}" gives 660 by 700, but a width of 0 discards both numbers for the default
        // size.
        if (numbers.size() == 2 && numbers[0] > 0)
            return QSizeF(std::max(660.0, numbers[0]), std::max(600.0, numbers[1]));
    }
    return QSizeF(848, 672);
}

QPointF initialTopLeft(const std::optional<QRectF> &source, const std::optional<QPointF> &saved,
                       const std::optional<QRectF> &statusItem, const std::optional<QRectF> &mainAvailable,
                       double width, double dropDistance) {
    if (source)
        return QPointF(source->left(), source->top() + dropDistance);
    if (saved)
        return *saved;
    // Centred under the icon: a middle at 1000 and a width of 340 give a left edge of 830.
    if (statusItem)
        return QPointF(statusItem->center().x() - width / 2, statusItem->bottom() + dropDistance);
    const QRectF area = mainAvailable.value_or(QRectF(0, 0, 1440, 900));
    return QPointF(area.center().x() - width / 2, area.top() + 80);
}

QRectF keepOnScreen(const QRectF &rect, const QList<QRectF> &availableAreas) {
    if (availableAreas.isEmpty())
        return rect;
    QRectF area = availableAreas.first();
    for (const QRectF &candidate : availableAreas) {
        // The first area touched wins, not the one with the largest overlap; with none touched the
        // first area stays.
        if (candidate.intersects(rect)) {
            area = candidate;
            break;
        }
    }
    const double x = std::min(std::max(rect.left(), area.left()), area.right() - rect.width());
    // The top bound is applied last, so a rect taller than the area keeps its top edge inside.
    const double y = std::max(std::min(rect.top(), area.bottom() - rect.height()), area.top());
    return QRectF(x, y, rect.width(), rect.height());
}

double fittedHeight(bool liveResize, double currentHeight, double contentHeight,
                    const std::optional<double> &userHeight) {
    if (liveResize)
        return std::max(currentHeight, contentHeight);
    // A chosen height of 450 gives way to content of 500, while 600 is kept.
    if (userHeight && *userHeight >= contentHeight)
        return *userHeight;
    return contentHeight;
}

QSizeF fittingSize(double contentWidth, double contentHeight, double layoutHeight,
                   const std::optional<double> &userHeight) {
    double natural = contentHeight > measuredFloor ? contentHeight : layoutHeight;
    // Written as a negation so that NaN also falls back to the start height.
    if (!(natural > measuredFloor))
        natural = startHeight;
    return QSizeF(contentWidth, std::max(natural, userHeight.value_or(0)));
}

ResizeOutcome afterResize(const QSizeF &windowSize, double resizeStartHeight, double contentHeight,
                          const std::optional<double> &userHeight) {
    ResizeOutcome outcome{clampWidth(windowSize.width()), userHeight};
    // A change of at most 1 counts as a width-only drag and leaves the chosen height alone. From
    // 600, ending at 640 over content of 500 stores 640; ending at 501 clears the choice, so the
    // height follows the content again.
    if (std::abs(windowSize.height() - resizeStartHeight) > 1) {
        if (windowSize.height() > contentHeight + 2)
            outcome.userHeight = windowSize.height();
        else
            outcome.userHeight.reset();
    }
    return outcome;
}

std::optional<double> liveWidth(double windowWidth, double contentWidth) {
    const double clamped = clampWidth(windowWidth);
    // Differences up to half a point are ignored, so tiny changes don't report a new width.
    if (std::abs(clamped - contentWidth) > 0.5)
        return clamped;
    return std::nullopt;
}

QString resizedLogLine(const QSizeF &size, bool natural) {
    const auto whole = [](double value) {
        // Limited before the cast, as converting a double beyond qint64's range is undefined;
        // 340.9 prints as 340.
        return std::isfinite(value)
                   ? QString::number(static_cast<qint64>(std::trunc(std::clamp(value, -1e15, 1e15))))
                   : QStringLiteral("0");
    };
    const QString dimensions = whole(size.width()) + QStringLiteral("×") + whole(size.height());
    return natural
               ? QStringLiteral("small window back to its natural size (") + dimensions + QStringLiteral(")")
               : QStringLiteral("small window resized to ") + dimensions;
}

QString windowTitle(const QString &title, const std::optional<QString> &subtitle) {
    return subtitle ? title + QStringLiteral(" — ") + *subtitle : title;
}

QRectF closeButtonRect() {
    return QRectF(13, 13, 14, 14);
}

QPointF closeButtonCentre(const std::optional<QRectF> &closeButton) {
    return closeButton ? closeButton->center() : QPointF(20, 20);
}

HeaderInset headerInset(const std::optional<QRectF> &closeButton) {
    if (!closeButton)
        return {14, -10};
    // For closeButtonRect, whose right edge is 27 and middle 20, this gives 21 and -4.
    return {std::max(0.0, closeButton->right() + 8 - 14), closeButton->center().y() - 24};
}

bool tearOffWantsWindowLook(double startTop, double currentTop) {
    // Only downward movement counts, as y grows downwards; exactly 50 is not enough.
    return currentTop - startTop > 50;
}

} // namespace PopOutGeometry
