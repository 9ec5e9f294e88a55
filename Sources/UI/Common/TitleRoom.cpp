#include "UI/Common/TitleRoom.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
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
    if (window->width() >= needed)
        return;
    // A message box sets its own fixed size from its layout whenever that changes: the room goes into
    // the layout as an empty row of the width it needs.
    if (auto *box = qobject_cast<QMessageBox *>(window)) {
        auto *grid = qobject_cast<QGridLayout *>(box->layout());
        if (!grid || box->property(kSpacerWidth).toInt() >= needed)
            return;
        const QMargins margins = grid->contentsMargins();
        grid->addItem(new QSpacerItem(needed - margins.left() - margins.right(), 0, QSizePolicy::Fixed,
                                      QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
        box->setProperty(kSpacerWidth, needed);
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
        // After the dialog's own show handling, which may set its size.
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
