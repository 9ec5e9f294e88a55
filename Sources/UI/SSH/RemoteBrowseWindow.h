#pragma once

#include "Settings/SSHTarget.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class RemoteFolderBrowser;
class RemoteFolderBrowserModel;
class QPushButton;

// The content of a look-only browse window: the browser and "Close". Every new error of the model is
// also written to the log.
class RemoteBrowseView : public QWidget {
    Q_OBJECT
public:
    RemoteBrowseView(std::unique_ptr<RemoteFolderBrowserModel> model, const QString &source,
                     std::function<void()> close, QWidget *parent = nullptr);
    ~RemoteBrowseView() override;

    RemoteFolderBrowserModel &model() const { return *model_; }
    RemoteFolderBrowser *browser() const { return browser_; }
    QPushButton *closeButton() const { return close_; }

private:
    std::unique_ptr<RemoteFolderBrowserModel> model_;
    QString source_;
    RemoteFolderBrowser *browser_;
    QPushButton *close_;
    QString lastLoggedError_;
};

// One look-only window per browse key (user@displayName:remotePath): a second request brings the
// open window forward. Main thread only.
namespace RemoteBrowseWindows {

QString browseKey(const SSHTarget &target);
// Opens the window for the target or brings the open one forward; returns it.
QWidget *openRemoteBrowseWindow(const SSHTarget &target, const QString &source);
// The open window for a key, if any.
QWidget *window(const QString &key);

} // namespace RemoteBrowseWindows
