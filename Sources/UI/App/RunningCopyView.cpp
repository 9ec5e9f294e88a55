/*
 * Shows the program path of the running copy, a line on which copy the daily schedule opens, and
 * the other program paths registered for the URL scheme. Everything visible is derived from
 * config_ and others_: a change to either is followed by rebuild(), which throws away the rows and
 * creates them again. The constructor builds the view before any registration has been read, so
 * other copies can appear only once showEvent() or a direct call runs refreshOthers(). Actions
 * such as logging, revealing and pinning come in as callbacks in the config.
 */
#include "UI/App/RunningCopyView.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/FlowRow.h"
#include "UI/Common/PlainText.h"

#include "App/SchemeRegistration.h"
#include "BuildInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *secondary(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A path on one line, cut in the middle where the row has no room for it, the whole path as its tool
// tip.
QLabel *pathLabel(const QString &path, QWidget *parent) {
    // Cutting in the middle keeps both the leading folders and the file name visible, the parts
    // that tell two copies apart.
    auto *label = new ElidedLabel(path, parent);
    label->setElideMode(Qt::ElideMiddle);
    PlainText::setToolTip(label, path);
    return label;
}

} // namespace

RunningCopyView::RunningCopyView(Config config, QWidget *parent)
    : QWidget(parent), config_(std::move(config)) {
    layout_ = new QVBoxLayout(this);
    layout_->setSpacing(6);
    layout_->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

QString RunningCopyView::appName() {
    const QString name = QString::fromUtf8(BuildInfo::bundleName);
    return name.isEmpty() ? QStringLiteral("the app") : name;
}

// Keeps the others_ list from the last refresh; the registrations are not read again here.
void RunningCopyView::setScheduled(const std::optional<ScheduledAppCopy> &scheduled) {
    config_.scheduled = scheduled;
    rebuild();
}

// Registrations can change while the view is hidden, so they are read again at each show.
void RunningCopyView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refreshOthers();
}

void RunningCopyView::refreshOthers() {
    const QStringList registered =
        config_.registeredCopies ? config_.registeredCopies() : SchemeRegistration::registeredPrograms();
    // Both sides are normalised before comparing, so "/opt/x/../app" and "/opt/app" count as the
    // same copy. The comparison is on text alone and doesn't resolve symbolic links.
    const QString thisCopy = QDir::cleanPath(config_.thisCopyPath);
    QStringList others;
    for (const QString &path : registered) {
        if (QDir::cleanPath(path) != thisCopy)
            others << QDir::cleanPath(path);
    }
    others_ = others;
    // The logged count is that of the whole registered list, this copy included if it is there.
    // Scheme and paths go into one arg() call so that a "%1" inside a path isn't taken for a place
    // marker.
    if (!others_.isEmpty() && config_.log)
        config_.log(QStringLiteral("%1 copies registered for %2://: %3")
                        .arg(registered.size())
                        .arg(config_.urlScheme, registered.join(QStringLiteral(" | "))));
    rebuild();
}

QWidget *RunningCopyView::copyRow(const QString &label, const QString &path, const QString &versionText) {
    auto *row = new QWidget(this);
    // On a narrow page the row goes on to further lines rather than past the window.
    auto *layout = new FlowRow(row, 8, 6);
    layout->addWidget(secondary(label, row));
    layout->addWidget(pathLabel(path, row));
    if (!versionText.isEmpty())
        layout->addWidget(secondary(versionText, row));
    auto *reveal = new QPushButton(QStringLiteral("Show in File Manager"), row);
    // Checked once, when the row is built; a file that appears or vanishes later changes the
    // button only at the next rebuild.
    reveal->setEnabled(QFileInfo::exists(path));
    // The path is captured by value because the click comes long after the caller's string may be
    // gone.
    connect(reveal, &QPushButton::clicked, this, [this, path] {
        if (config_.log)
            config_.log(QStringLiteral("show in file manager: ") + path);
        if (config_.reveal)
            config_.reveal(path);
    });
    layout->addWidget(reveal);
    return row;
}

void RunningCopyView::rebuild() {
    // The layout doesn't own the widgets it arranges, so each widget is deleted along with its
    // item; otherwise old rows would stay on as children of the view.
    while (QLayoutItem *item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout_->addWidget(copyRow(QStringLiteral("This copy:"), config_.thisCopyPath, config_.versionText));

    // Puts the optional leading text on the left and the pinning action on the right. useThisCopy
    // runs at every rebuild and has to return a new widget each time, since the previous one was
    // deleted with its line.
    const auto actionLine = [this](QWidget *leading) {
        auto *line = new QWidget(this);
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        if (leading)
            layout->addWidget(leading);
        layout->addStretch();
        if (config_.useThisCopy)
            layout->addWidget(config_.useThisCopy(line));
        return line;
    };
    if (config_.scheduled) {
        switch (config_.scheduled->kind) {
        // The schedule already opens this copy, so there is nothing to report or pin.
        case ScheduledAppCopy::Kind::thisCopy:
            break;
        case ScheduledAppCopy::Kind::unpinned:
            layout_->addWidget(actionLine(secondary(
                QStringLiteral("The daily schedule doesn’t name a copy — the desktop picks one."), this)));
            break;
        case ScheduledAppCopy::Kind::missing: {
            auto *text = new QLabel(this);
            // Plain text is set before the path goes in, so markup-like characters in it are shown
            // as they are.
            text->setTextFormat(Qt::PlainText);
            text->setText(QStringLiteral("The daily schedule opens a copy that no longer exists: ") +
                          config_.scheduled->path);
            PlainText::setToolTip(text, config_.scheduled->path);
            text->setStyleSheet(QStringLiteral("color: red;"));
            text->setProperty("symbol", QStringLiteral("xmark.octagon.fill"));
            layout_->addWidget(actionLine(text));
            break;
        }
        case ScheduledAppCopy::Kind::other:
            layout_->addWidget(
                copyRow(QStringLiteral("The daily schedule opens:"), config_.scheduled->path, {}));
            // The row above already names the copy, so this line carries the action alone.
            layout_->addWidget(actionLine(nullptr));
            break;
        }
    }
    if (others_.isEmpty())
        return;
    // Without a pinned copy, the number of registered copies matters, so the heading warns and
    // counts this copy too: two others read as "3 copies". In the other cases two others read as
    // "2 other copies".
    if (config_.scheduled && config_.scheduled->kind == ScheduledAppCopy::Kind::unpinned) {
        auto *heading = new QLabel(this);
        heading->setTextFormat(Qt::PlainText);
        heading->setText(
            QStringLiteral("%1 copies of %2 are registered with the desktop; the daily schedule may open a "
                           "different one.")
                .arg(others_.size() + 1)
                .arg(appName()));
        heading->setStyleSheet(QStringLiteral("color: orange;"));
        heading->setProperty("symbol", QStringLiteral("exclamationmark.triangle.fill"));
        layout_->addWidget(heading);
    } else {
        layout_->addWidget(secondary(
            QStringLiteral("%1 other %2 of %3 registered with the desktop:")
                .arg(others_.size())
                .arg(others_.size() == 1 ? QStringLiteral("copy") : QStringLiteral("copies"), appName()),
            this));
    }
    for (const QString &path : others_)
        layout_->addWidget(copyRow(QStringLiteral("Also:"), path, {}));
}
