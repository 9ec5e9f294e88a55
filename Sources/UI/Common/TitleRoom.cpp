#include "UI/Common/TitleRoom.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLayout>
#include <QPointer>
#include <QSpacerItem>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// The window manager's icon, close button and a margin on each side of the title.
constexpr int kFrameRoom = 130;
const char *const kSpacerWidth = "kestrune.titleRoomWidth";

void widen(QWidget *window) {
    const int needed = TitleRoom::width(window->windowTitle(), window->font());
    // Only minimums are read and raised, never the size the window has at this moment: that can be a
    // passing one (the window manager's first answer, before it has framed the window), and resizing
    // from it, or lowering a layout's own wider minimum, left the dialog narrower than its content.
    if (window->minimumWidth() >= needed || window->property(kSpacerWidth).toInt() >= needed)
        return;
    // Where a layout sizes the window (a message box sets its own fixed size from it whenever it
    // changes), the room goes into the layout as an empty row of the width it needs, so that the
    // layout's minimum still grows with its content.
    if (QLayout *layout = window->layout()) {
        const QMargins margins = layout->contentsMargins();
        auto *room = new QSpacerItem(std::max(0, needed - margins.left() - margins.right()), 0,
                                     QSizePolicy::Fixed, QSizePolicy::Fixed);
        if (auto *grid = qobject_cast<QGridLayout *>(layout))
            grid->addItem(room, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
        else
            layout->addItem(room);
        window->setProperty(kSpacerWidth, needed);
        layout->activate();
        return;
    }
    if (window->minimumWidth() == window->maximumWidth())
        window->setFixedWidth(needed);
    else
        window->setMinimumWidth(needed);
}

// Widens every dialog each time it is shown.
class DialogWatch : public QObject {
public:
    static inline const QString name = QStringLiteral("titleRoomDialogWatch");

    DialogWatch() : QObject(qApp) { setObjectName(name); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The type first: the filter sees every object's events, also of objects being destroyed.
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow())
            return false;
        // Qt tells of the show before the window is handed to the window manager: widened now, the
        // window is mapped at its final size. Widened only afterwards, the window manager could
        // still place it at the narrower one and hand that back, below the dialog's minimum.
        widen(dialog);
        // Again after the dialog's own show handling, which may set its size.
        QPointer<QWidget> window(dialog);
        QTimer::singleShot(0, this, [window] {
            if (window)
                widen(window);
        });
        return false;
    }
};

} // namespace

namespace TitleRoom {

int width(const QString &title, const QFont &font) {
    QFont bold(font);
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(title) + kFrameRoom;
}

void watchDialogs() {
    if (!qApp || qApp->findChild<QObject *>(DialogWatch::name, Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new DialogWatch());
}

} // namespace TitleRoom
