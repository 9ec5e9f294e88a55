#include "UI/RemoteStation/SendingStationPanelRow.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

namespace {

constexpr int kSpacing = 7;
constexpr int kSymbolWidth = 16;
constexpr int kMargin = 4;

// A glyph per symbol name, drawn in the row's colour.
QString glyph(const QString &symbol) {
    if (symbol == QLatin1String("arrow.right.circle.fill"))
        return QStringLiteral("➜");
    if (symbol == QLatin1String("clock.badge.exclamationmark"))
        return QStringLiteral("⏰");
    if (symbol == QLatin1String("checkmark.circle.fill"))
        return QStringLiteral("✔");
    return QStringLiteral("⚠");
}

void setTextColour(QLabel *label, const QColor &colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

SendingStationPanelRow::SendingStationPanelRow(const SendingStations::Station &station, bool reduceMotion,
                                               Reveal reveal, QWidget *parent)
    : QPushButton(parent), station_(station), now_(QDateTime::currentDateTimeUtc()),
      reduceMotion_(reduceMotion), reveal_(std::move(reveal)) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("sendingStationRow"));
    QFont rowFont = font();
    rowFont.setPointSizeF(rowFont.pointSizeF() > 0 ? rowFont.pointSizeF() * 0.92 : 12);
    setFont(rowFont);

    // No layout manager: the texts are placed one after the other in the row's width by placeTexts(),
    // so that however narrow the row, they never lie over each other.
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("symbol"));
    symbol_->setAlignment(Qt::AlignCenter);
    symbol_->setTextFormat(Qt::PlainText);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setTextFormat(Qt::PlainText);
    QFont nameFont = rowFont;
    nameFont.setWeight(QFont::Medium);
    name_->setFont(nameFont);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setTextFormat(Qt::PlainText);
    for (QLabel *label : {name_, status_})
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (QLabel *label : {symbol_, name_, status_}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setMinimumSize(0, 0);
    }

    auto *effect = new QGraphicsOpacityEffect(symbol_);
    effect->setOpacity(1.0);
    symbol_->setGraphicsEffect(effect);
    pulse_ = new QPropertyAnimation(effect, "opacity", this);
    pulse_->setDuration(1000);
    pulse_->setKeyValueAt(0.0, 1.0);
    pulse_->setKeyValueAt(0.5, 0.35);
    pulse_->setKeyValueAt(1.0, 1.0);
    pulse_->setLoopCount(-1);

    connect(this, &QPushButton::clicked, this, [this] {
        if (reveal_)
            reveal_(station_.folder);
    });
    refresh();
}

void SendingStationPanelRow::setStation(const SendingStations::Station &station, const QDateTime &now) {
    station_ = station;
    now_ = now;
    refresh();
}

void SendingStationPanelRow::setReduceMotion(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
    refresh();
}

bool SendingStationPanelRow::isPulsing() const {
    return pulse_->state() == QAbstractAnimation::Running;
}

QColor SendingStationPanelRow::colour(SendingStationRowLook::Tint tint, const QPalette &palette) {
    switch (tint) {
    case SendingStationRowLook::Tint::blue:
        return QColor(0x0a, 0x84, 0xff);
    case SendingStationRowLook::Tint::red:
        return QColor(0xff, 0x45, 0x3a);
    case SendingStationRowLook::Tint::green:
        return QColor(0x30, 0xd1, 0x58);
    case SendingStationRowLook::Tint::orange:
        return QColor(0xff, 0x9f, 0x0a);
    case SendingStationRowLook::Tint::secondary:
        return palette.color(QPalette::PlaceholderText);
    }
    return palette.color(QPalette::WindowText);
}

void SendingStationPanelRow::refresh() {
    look_ = SendingStationRowLook::look(station_, now_, reduceMotion_);
    symbol_->setText(glyph(look_.symbol));
    symbol_->setProperty("symbol", look_.symbol);
    symbol_->setProperty("tint", SendingStationRowLook::tintName(look_.symbolTint));
    setTextColour(symbol_, colour(look_.symbolTint, palette()));
    status_->setProperty("tint", SendingStationRowLook::tintName(look_.statusTint));
    setTextColour(status_, colour(look_.statusTint, palette()));
    plainToolTip_ = SendingStationRowLook::tooltip(station_, now_);
    // Station texts come from other computers: shown as text, never as markup.
    setToolTip(QStringLiteral("<p style='white-space:pre'>") +
               plainToolTip_.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
               QStringLiteral("</p>"));
    if (look_.pulses) {
        if (pulse_->state() != QAbstractAnimation::Running)
            pulse_->start();
    } else {
        pulse_->stop();
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(symbol_->graphicsEffect()))
            effect->setOpacity(1.0);
    }
    placeTexts();
    updateGeometry();
}

QSize SendingStationPanelRow::sizeHint() const {
    const QFontMetrics nameMetrics(name_->font());
    const QFontMetrics statusMetrics(status_->font());
    // The pixel placeTexts() adds to each text, so that at this width nothing is cut.
    const int width = 2 * kMargin + kSymbolWidth + kSpacing +
                      nameMetrics.horizontalAdvance(station_.displayName()) + 1 + kSpacing +
                      statusMetrics.horizontalAdvance(look_.status) + 1;
    const int height = std::max({nameMetrics.height(), statusMetrics.height(), kSymbolWidth}) + 6;
    return {width, height};
}

QSize SendingStationPanelRow::minimumSizeHint() const {
    return {2 * kMargin + kSymbolWidth, sizeHint().height()};
}

void SendingStationPanelRow::resizeEvent(QResizeEvent *event) {
    QPushButton::resizeEvent(event);
    placeTexts();
}

// Symbol, name and status text side by side from the leading edge, each within what is left of the
// row: the status text gives way first, and only when the name alone does not fit is the name cut at
// its end.
void SendingStationPanelRow::placeTexts() {
    const QRect area = rect().marginsRemoved(QMargins(kMargin, 2, kMargin, 2));
    const int end = area.left() + std::max(0, area.width());
    int x = area.left();
    symbol_->setGeometry(x, area.top(), std::min(kSymbolWidth, std::max(0, end - x)), area.height());
    x += kSymbolWidth + kSpacing;
    // Places one text in at most `room` pixels, cut at its end when it needs more; returns its width.
    const auto place = [&](QLabel *label, const QString &text) {
        const QFontMetrics metrics(label->font());
        // One pixel more than the advance keeps rounding from cutting a text that fits.
        const int needed = metrics.horizontalAdvance(text) + 1;
        const int room = std::max(0, end - x);
        const int width = std::min(needed, room);
        label->setText(needed <= room ? text
                       : width > 0    ? metrics.elidedText(text, Qt::ElideRight, width)
                                      : QString());
        label->setGeometry(x, area.top(), width, area.height());
        label->setVisible(width > 0 && !label->text().isEmpty());
        return width;
    };
    x += place(name_, station_.displayName()) + kSpacing;
    place(status_, look_.status);
}
