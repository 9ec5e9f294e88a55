#include "UI/RemoteStation/RemoteStationWindow.h"

#include "QuorLog/Log.h"
#include "UI/Common/QuitWatch.h"
#include "UI/Common/ScreenFit.h"
#include "UI/RemoteStation/RemoteStationFullView.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

RemoteStationWindow::RemoteStationWindow(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Kestrune"));
    // No minimize or zoom button: the full window is either open or tucked into the tray.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QuitWatch::install();
    setMinimumSize(660, 600);
    resize(848, 672);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Wherever it opens, the full window and its title bar stay inside the screen's free area.
    ScreenFit::follow(this);
}

void RemoteStationWindow::setContent(QWidget *content) {
    delete content_;
    content_ = content;
    if (content_)
        layout()->addWidget(content_);
}

RemoteStationFullView *RemoteStationWindow::fullView() const {
    if (!content_)
        return nullptr;
    if (auto *view = qobject_cast<RemoteStationFullView *>(content_))
        return view;
    return content_->findChild<RemoteStationFullView *>();
}

void RemoteStationWindow::closeEvent(QCloseEvent *event) {
    // Quitting closes every window; only the person's own close is theirs to log.
    if (!QuitWatch::isQuitting())
        Log::shared().info(QStringLiteral("app"), QStringLiteral("✕ pressed (Remote Station full window)"));
    event->accept();
}

void RemoteStationWindow::keyPressEvent(QKeyEvent *event) {
    RemoteStationFullView *view = fullView();
    if (view && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && view->handleReturn()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
