#include "UI/MainWindow/MainWindow.h"

#include "Admin/AdminLock.h"
#include "QuorLog/Log.h"
#include "UI/Admin/AdminUnlockSheet.h"
#include "UI/Common/QuitWatch.h"
#include "UI/Common/ScreenFit.h"
#include "UI/MainWindow/ContentView.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget *parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Kestrune"));
    // No minimize or zoom button: the full window is either open or tucked into the tray.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QuitWatch::install();
    setMinimumSize(minimumWidth, minimumHeight);
    resize(848, 672);
    layout_->setContentsMargins(0, 0, 0, 0);
    // Wherever it opens (a morph from the small window, a saved place, a taskbar at the bottom), the
    // full window and its title bar stay inside the screen's free area.
    ScreenFit::follow(this);
}

MainWindow::MainWindow(AppModel &model, MainWindowServices services, QWidget *parent) : MainWindow(parent) {
    AdminLock &lock = services.adminLock();
    setCentralWidget(new ContentView(model, std::move(services)));
    AdminUnlockSheet::presentOnRequest(this, lock);
}

void MainWindow::setCentralWidget(QWidget *widget) {
    delete central_;
    central_ = widget;
    if (central_)
        layout_->addWidget(central_);
}

ContentView *MainWindow::content() const {
    if (auto *view = qobject_cast<ContentView *>(central_))
        return view;
    return findChild<ContentView *>();
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // Quitting closes every window; only the person's own close is theirs to log.
    if (!QuitWatch::isQuitting())
        Log::shared().info(QStringLiteral("app"), QStringLiteral("✕ pressed (full window)"));
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent *event) {
    // Return with no field focused reaches the window itself.
    ContentView *view = content();
    if (view && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && view->handleReturn()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    // A locked setup shows the panel-size window whenever the full window comes to the front.
    ContentView *view = content();
    if (!view)
        return;
    AdminLock &lock = view->services().adminLock();
    if (lock.isLocked() && view->services().shrinkToPanel)
        view->services().shrinkToPanel();
}
