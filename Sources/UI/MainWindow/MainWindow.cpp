#include "UI/MainWindow/MainWindow.h"

#include <QWidget>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Kestrune"));
    setCentralWidget(new QWidget(this));
    resize(848, 672);
}
