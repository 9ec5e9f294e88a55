#pragma once

#include <QMainWindow>

// The full window of the application. It stays empty until the backup views arrive.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};
