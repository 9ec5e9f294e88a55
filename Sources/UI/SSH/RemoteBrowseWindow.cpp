/*
 * Opens look-only windows on a folder of another computer and reuses the open one when the same
 * key is asked for again. A request looks up a static map from key to window. A hit is brought
 * forward, while a miss builds a model, moves it into a view inside a new top-level window, enters
 * that window in the map and then starts the load. The view owns the model and follows its change
 * signal to log errors. Closing the window deletes it, and its destroyed signal takes the key out
 * of the map.
 */
#include "UI/SSH/RemoteBrowseWindow.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "SSH/RemoteFolderBrowserModel.h"
#include "UI/Common/ScreenFit.h"
#include "UI/SSH/RemoteFolderBrowser.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// QPointer turns null when its widget is deleted, so an entry can never lead to a dead window.
QHash<QString, QPointer<QWidget>> &registry() {
    static QHash<QString, QPointer<QWidget>> windows;
    return windows;
}

} // namespace

RemoteBrowseView::RemoteBrowseView(std::unique_ptr<RemoteFolderBrowserModel> model, const QString &source,
                                   std::function<void()> close, QWidget *parent)
    : QWidget(parent), model_(std::move(model)), source_(source) {
    setMinimumSize(560, 320);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    browser_ = new RemoteFolderBrowser(*model_, true, this);
    layout->addWidget(browser_, 1);
    auto *row = new QHBoxLayout();
    row->addStretch();
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setShortcut(QKeySequence(Qt::Key_Escape));
    row->addWidget(close_);
    layout->addLayout(row);
    // An empty function is allowed: the button then does nothing.
    connect(close_, &QPushButton::clicked, this, [close = std::move(close)] {
        if (close)
            close();
    });
    // An error is logged once for as long as it lasts. "timeout" on two changes in a row gives one
    // line; "timeout", no error, "timeout" gives two, because the change without an error clears
    // the remembered text.
    connect(model_.get(), &RemoteFolderBrowserModel::changed, this, [this] {
        const std::optional<QString> &error = model_->error();
        if (!error) {
            lastLoggedError_.clear();
            return;
        }
        if (*error == lastLoggedError_)
            return;
        lastLoggedError_ = *error;
        Log::shared().error(QStringLiteral("ui"), QStringLiteral("SSH browse (") +
                                                      LogEscape::escaped(source_) + QStringLiteral("): ") +
                                                      LogEscape::escaped(*error));
    });
}

// Defined here because the header only forward-declares the model, and unique_ptr needs the full
// type to delete it.
RemoteBrowseView::~RemoteBrowseView() = default;

// User "ann", name "nas" and path "/data" give "ann@nas:/data". The source is not part of the key,
// so a second request with another source gets the window with the first title.
QString RemoteBrowseWindows::browseKey(const SSHTarget &target) {
    return target.user + QLatin1Char('@') + target.displayName + QLatin1Char(':') + target.remotePath;
}

QWidget *RemoteBrowseWindows::window(const QString &key) {
    return registry().value(key).data();
}

QWidget *RemoteBrowseWindows::openRemoteBrowseWindow(const SSHTarget &target, const QString &source) {
    const QString key = browseKey(target);
    if (QWidget *open = window(key)) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto model = std::make_unique<RemoteFolderBrowserModel>(target, std::nullopt);
    // Taken before the move below empties the unique_ptr; it stays good as long as the view lives.
    RemoteFolderBrowserModel *modelPointer = model.get();
    auto *windowWidget = new QWidget(nullptr, Qt::Window);
    // Without this, closing would only hide the window: destroyed would not fire and the key would
    // stay in the map.
    windowWidget->setAttribute(Qt::WA_DeleteOnClose);
    windowWidget->setObjectName(QStringLiteral("remoteBrowseWindow"));
    windowWidget->setWindowTitle(source + QStringLiteral(" — ") + target.displayName +
                                 QStringLiteral(" (look only)"));
    auto *layout = new QVBoxLayout(windowWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new RemoteBrowseView(
        std::move(model), source, [windowWidget] { windowWidget->close(); }, windowWidget);
    layout->addWidget(view);
    windowWidget->resize(720, 460);
    if (const QScreen *screen = QApplication::primaryScreen()) {
        const QRect area = ScreenFit::availableArea(screen);
        // Half of 720 by 460, which puts the window's middle on the middle of the area.
        windowWidget->move(area.center() - QPoint(360, 230));
    }
    registry().insert(key, windowWidget);
    QObject::connect(windowWidget, &QObject::destroyed, [key] {
        registry().remove(key);
        Log::shared().info(QStringLiteral("ui"),
                           QStringLiteral("SSH browse closed: ") + LogEscape::escaped(key));
    });
    windowWidget->show();
    windowWidget->raise();
    windowWidget->activateWindow();
    const QString folder = target.remotePath;
    // Started once the view is connected, so its changes reach the table and the log. The folder
    // is captured by value because the target is only borrowed for this call.
    modelPointer->load(
        [folder](TrevantaKit::TransferSession &, const QString &) { return std::optional<QString>(folder); });
    Log::shared().info(QStringLiteral("ui"), QStringLiteral("SSH browse opened at ") +
                                                 LogEscape::escaped(key) + QStringLiteral(" (") +
                                                 LogEscape::escaped(source) + QLatin1Char(')'));
    return windowWidget;
}
