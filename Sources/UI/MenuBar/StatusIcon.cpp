#include "UI/MenuBar/StatusIcon.h"

#include "UI/MenuBar/StatusIconPainter.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {
QColor labelColour() {
    return QApplication::palette().color(QPalette::WindowText);
}

// The application's text colour says nothing of the panel's: i3bar, swaybar and many trays are dark
// under a light application theme, so every picture carries its own contrasting outline.
QIcon trayPicture(const QImage &image) {
    return QIcon(QPixmap::fromImage(StatusIconPainter::withHalo(image, labelColour())));
}
} // namespace

StatusIcon::StatusIcon(const QString &roleSymbol, QObject *parent)
    : QObject(parent), roleSymbol_(roleSymbol) {}

StatusIcon::~StatusIcon() = default;

bool StatusIcon::isTrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusIcon::show() {
    if (tray_)
        return;
    // Made even without a tray, so that its picture is kept; it shows once a tray exists.
    tray_ = std::make_unique<QSystemTrayIcon>();
    setIcon(trayPicture(StatusIconPainter::plainImage(roleSymbol_, labelColour())), roleSymbol_,
            QStringLiteral("Kestrune"));
    menu_ = std::make_unique<QMenu>();
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        menu_->clear();
        if (menuBuilder_)
            menuBuilder_(*menu_);
    });
    tray_->setContextMenu(menu_.get());
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit clicked(QCursor::pos());
    });
    tray_->show();
}

bool StatusIcon::isShown() const {
    return tray_ != nullptr && isTrayAvailable();
}

void StatusIcon::setMenuBuilder(std::function<void(QMenu &)> builder) {
    menuBuilder_ = std::move(builder);
}

QString StatusIcon::symbol() const {
    return tray_ ? tray_->property("symbol").toString() : QString();
}

QString StatusIcon::accessibilityText() const {
    return tray_ ? tray_->toolTip() : QString();
}

void StatusIcon::setIcon(const QIcon &icon, const QString &symbol, const QString &text) {
    tray_->setIcon(icon);
    tray_->setToolTip(text);
    tray_->setProperty("symbol", symbol);
    lastIconKey_ = tray_->icon().cacheKey();
    ++drawCount_;
}

void StatusIcon::setToolTipText(const QString &text) {
    if (tray_ && tray_->toolTip() != text)
        tray_->setToolTip(text);
}

void StatusIcon::update(const StatusIconState &state) {
    if (!tray_)
        return;
    const QString key = state.key();
    const bool stillShown = tray_->icon().cacheKey() == lastIconKey_;
    if (key == lastKey_ && stillShown)
        return;
    lastKey_ = key;
    if (state.isPlain()) {
        // Not a mask: a desktop that tints masks would paint the outline over too.
        setIcon(trayPicture(StatusIconPainter::plainImage(state.symbol(), labelColour())), state.symbol(),
                state.accessibilityText());
        return;
    }
    setIcon(trayPicture(StatusIconPainter::statusItemImage(state, labelColour())), state.symbol(),
            state.accessibilityText());
}
