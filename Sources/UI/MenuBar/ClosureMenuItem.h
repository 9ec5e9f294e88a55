#pragma once

#include <QAction>

#include <functional>

// A menu item that runs its stored operation when chosen.
class ClosureMenuItem : public QAction {
    Q_OBJECT
public:
    ClosureMenuItem(const QString &title, const QString &keyEquivalent, bool enabled, const QIcon &image,
                    std::function<void()> handler, QObject *parent = nullptr);

    void run();

private:
    std::function<void()> handler_;
};
