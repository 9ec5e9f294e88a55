#include "UI/MainWindow/MainWindow.h"

#include "Admin/AdminLock.h"
#include "QuorLog/Log.h"
#include "UI/Admin/AdminUnlockSheet.h"
#include "UI/MainWindow/ContentView.h"
#include "UI/MainWindow/EndEditingOnOutsideClick.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget *parent) : QWidget(parent) {
    setUpFrame();
}

MainWindow::MainWindow(AppModel &model, MainWindowServices services, QWidget *parent) : QWidget(parent) {
    setUpFrame();
    lock_ = services.lock ? services.lock : &AdminLock::shared();
    shrinkToPanel_ = services.shrinkToPanel;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new ContentView(model, std::move(services), this);
    layout->addWidget(content_);
    AdminUnlockSheet::presentOnRequest(this, *lock_);
    EndEditingOnOutsideClick::install();
}

void MainWindow::setUpFrame() {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Kestrune"));
    // No minimize or zoom button: the full window is either open or tucked into the tray.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setMinimumSize(minimumWidth, minimumHeight);
    resize(848, 672);
}

void MainWindow::closeEvent(QCloseEvent *event) {
    Log::shared().info(QStringLiteral("app"), QStringLiteral("✕ pressed (full window)"));
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent *event) {
    if (content_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && content_->handleReturn()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && lock_ && lock_->isLocked() &&
        shrinkToPanel_)
        shrinkToPanel_();
}
