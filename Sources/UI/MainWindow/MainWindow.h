#pragma once

#include "UI/MainWindow/MainWindowServices.h"

#include <QWidget>

class AppModel;
class ContentView;

// The full window of a Backup Station: an ordinary top-level window of at least 660 × 600 with the
// desktop's own frame, holding the content view. Closing it hides it (the application goes on in
// the tray) and logs the close; it never quits. Without a model it stays an empty frame.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 660;
    static constexpr int minimumHeight = 600;

    explicit MainWindow(QWidget *parent = nullptr);
    MainWindow(AppModel &model, MainWindowServices services, QWidget *parent = nullptr);

    ContentView *content() const { return content_; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setUpFrame();

    ContentView *content_ = nullptr;
    AdminLock *lock_ = nullptr;
    std::function<void()> shrinkToPanel_;
};
