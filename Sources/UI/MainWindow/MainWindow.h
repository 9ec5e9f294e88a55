#pragma once

#include "UI/MainWindow/MainWindowServices.h"

#include <QWidget>

class AppModel;
class ContentView;
class QVBoxLayout;

// The full window: an ordinary top-level window of at least 660 × 600 with the desktop's own frame,
// holding the role's content (the Backup Station's ContentView). It has no minimize or zoom button,
// closing it hides it (the application goes on in the tray) and logs the close; it never quits.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 660;
    static constexpr int minimumHeight = 600;

    // An empty frame; its creator sets the content.
    explicit MainWindow(QWidget *parent = nullptr);
    // The frame with the Backup Station's content over `model`.
    MainWindow(AppModel &model, MainWindowServices services, QWidget *parent = nullptr);

    // Replaces the content; the window takes ownership.
    void setCentralWidget(QWidget *widget);
    QWidget *centralWidget() const { return central_; }
    // The Backup Station's content inside the window, if that is what it shows.
    ContentView *content() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QVBoxLayout *layout_;
    QWidget *central_ = nullptr;
};
