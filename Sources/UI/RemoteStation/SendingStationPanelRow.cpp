#include "UI/RemoteStation/SendingStationPanelRow.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>

namespace {

constexpr int kSpacing = 7;
constexpr int kSymbolWidth = 16;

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

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(kSpacing);
    // The texts are fitted to whatever width the panel gives; the row asks for no minimum of its own.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("symbol"));
    symbol_->setFixedWidth(kSymbolWidth);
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
    for (QLabel *label : {symbol_, name_, status_}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    symbol_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(symbol_, 0, Qt::AlignVCenter);
    layout->addWidget(name_, 0, Qt::AlignVCenter);
    layout->addWidget(status_, 0, Qt::AlignVCenter);
    layout->addStretch(1);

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
    fitTexts();
    updateGeometry();
}

QSize SendingStationPanelRow::sizeHint() const {
    const QFontMetrics nameMetrics(name_->font());
    const QFontMetrics statusMetrics(status_->font());
    const int width = 8 + kSymbolWidth + kSpacing + nameMetrics.horizontalAdvance(station_.displayName()) +
                      kSpacing + statusMetrics.horizontalAdvance(look_.status);
    const int height = std::max({nameMetrics.height(), statusMetrics.height(), kSymbolWidth}) + 6;
    return {width, height};
}

void SendingStationPanelRow::resizeEvent(QResizeEvent *event) {
    QPushButton::resizeEvent(event);
    fitTexts();
}

// The status text gives way first; only when the name alone does not fit is the name cut at its end.
void SendingStationPanelRow::fitTexts() {
    const QString name = station_.displayName();
    const int available = std::max(0, width() - 8 - kSymbolWidth - 2 * kSpacing);
    const auto fit = [](QLabel *label, const QString &text, int room) {
        const QFontMetrics metrics(label->font());
        // One pixel more than the advance keeps rounding from cutting a text that fits.
        const int needed = metrics.horizontalAdvance(text) + 1;
        const int width = std::min(needed, room);
        label->setText(needed <= room ? text : metrics.elidedText(text, Qt::ElideRight, width));
        label->setFixedWidth(width);
        return width;
    };
    const int nameWidth = fit(name_, name, available);
    fit(status_, look_.status, available - nameWidth);
}
