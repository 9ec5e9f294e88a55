#pragma once

#include "App/ScheduledAppCopy.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

// Which copy of the application runs, which copy the daily job opens, and which other copies the
// desktop has registered for the URL scheme, with the action that pins the job to this copy.
class RunningCopyView : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QString urlScheme = QStringLiteral("kestrune");
        QString versionText;
        // Which copy the daily job opens; none while the schedule is off.
        std::optional<ScheduledAppCopy> scheduled;
        // Builds the action placed at the end of a schedule line.
        std::function<QWidget *(QWidget *parent)> useThisCopy;
        std::function<void(const QString &)> log;
        // This copy's program path.
        QString thisCopyPath;
        // The registered handlers' program paths; SchemeRegistration::registeredPrograms when empty.
        std::function<QStringList()> registeredCopies;
        // Reveals a path in the file manager.
        std::function<void(const QString &)> reveal;
    };

    explicit RunningCopyView(Config config, QWidget *parent = nullptr);

    void setScheduled(const std::optional<ScheduledAppCopy> &scheduled);
    const QStringList &others() const { return others_; }
    // Reads the registered copies again and rebuilds the view.
    void refreshOthers();

    // "the app" when the name is empty.
    static QString appName();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *copyRow(const QString &label, const QString &path, const QString &versionText);

    Config config_;
    QStringList others_;
    QVBoxLayout *layout_ = nullptr;
};
