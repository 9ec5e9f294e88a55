#pragma once

#include <QWidget>

class QLabel;

// Stands in for a view whose subsystem is not built yet: shows the view's name and a short note,
// so that a window has its place and its size before the real content lands.
class PlaceholderView : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderView(const QString &viewName, QWidget *parent = nullptr);

    QString viewName() const { return viewName_; }

private:
    QString viewName_;
};
