#pragma once

#include "RemoteStation/KeptCopies.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QMessageBox;
class QPushButton;

// The Backup Station's way to remove the copies that its kept folders (files that stations' sends
// replaced) hold of bytes the visible archive holds too. It looks first, says how many and how much,
// and removes only once the person agrees; each copy is checked again as it goes. Locked with the
// settings.
class KeptCopiesButton : public QWidget {
    Q_OBJECT
public:
    // `keptFolders` gives the kept folders as they are now.
    explicit KeptCopiesButton(std::function<QStringList()> keptFolders, QWidget *parent = nullptr);

    // Looks through the kept folders (on a worker), then asks.
    void start();

    QPushButton *button() const { return button_; }
    // The question (or the word that there is nothing to remove) while it is shown.
    QMessageBox *question() const { return question_; }
    QMessageBox *outcome() const { return outcome_; }

    static QString questionText(const QList<KeptCopies::Found> &found);
    static QString questionDetail(const QList<KeptCopies::Found> &found);
    static QString outcomeText(const KeptCopies::Removed &removed);

signals:
    void finished();

private:
    void ask(const QList<KeptCopies::Found> &found);
    void removeFound(const QList<KeptCopies::Found> &found);
    void tell(const KeptCopies::Removed &removed);
    void setBusy(bool busy);

    std::function<QStringList()> keptFolders_;
    QPushButton *button_;
    QPointer<QMessageBox> question_;
    QPointer<QMessageBox> outcome_;
};
