/*
 * Assembles the full window's content and decides which tabs it offers. The constructor completes
 * the services, builds the status area and bottom row, then fills the tab bar and shows the
 * selected tab, whose view makeTabContent() creates. Left clicks on the version line pass through
 * eventFilter() to versionTapped(), which after enough taps toggles the Diagnostics tab, behind
 * the admin lock if that is locked. The stored preference is the shared state: toggleDiagnostics()
 * writes it and refreshTabs() reads it.
 */
#include "UI/MainWindow/ContentView.h"

#include "Admin/AdminLock.h"
#include "App/AppModel.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "UI/Admin/AdminLockButton.h"
#include "UI/Common/PillTabs.h"
#include "UI/MainWindow/AdvancedTabView.h"
#include "UI/MainWindow/BackupButton.h"
#include "UI/MainWindow/DiagnosticsTabView.h"
#include "UI/MainWindow/EndEditingOnOutsideClick.h"
#include "UI/MainWindow/MainTabView.h"
#include "UI/MainWindow/StatusArea.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

namespace {
const QString kContentShowDiagnostics = QStringLiteral("showDiagnostics");
} // namespace

ContentView::ContentView(AppModel &model, MainWindowServices services, QWidget *parent)
    : FullWindowContent(parent), model_(model), services_(std::move(services)) {
    setObjectName(QStringLiteral("contentView"));
    // Comes before the first adminLock() call and before the tabs are made, since both work from
    // this completed copy.
    services_.completeFor(model_);
    AdminLock &lock = services_.adminLock();
    versionLabel()->installEventFilter(this);

    status_ = new StatusArea(model_, this);
    addStatus(status_);

    lockButton_ = new AdminLockButton(false, nullptr, lock, this);
    addBottomRow(
        lockButton_,
        [this] {
            if (services_.quit)
                services_.quit();
        },
        [this] { model_.relaunch(); },
        [this] {
            // backup_ stays null until addBottomRow() calls this factory, and actionTakesReturn()
            // dereferences it without a test, so the row must be built before that method is
            // asked.
            backup_ = new BackupButton(model_, this);
            return backup_;
        });
    addPanelSizeButton(panelSizeHelp, [this] {
        if (services_.shrinkToPanel)
            services_.shrinkToPanel();
    });

    if (model_.defaults())
        connect(model_.defaults().get(), &UserDefaults::changed, this, [this](const QString &key) {
            // Other preferences change through the same signal; just this key affects the set of
            // tabs.
            if (key == kContentShowDiagnostics)
                refreshTabs();
        });
    setMinimumSize(660, 600);
    EndEditingOnOutsideClick::install();
    refreshTabs();
    showTabContent();
}

QDateTime ContentView::now() const {
    return services_.clock ? services_.clock->now() : QDateTime::currentDateTimeUtc();
}

bool ContentView::showDiagnostics() const {
    return model_.defaults() && model_.defaults()->boolForKey(kContentShowDiagnostics);
}

void ContentView::refreshTabs() {
    QList<PillTabs::Item> items{{int(Tab::main), QStringLiteral("Main")},
                                {int(Tab::advanced), QStringLiteral("Advanced")}};
    if (showDiagnostics())
        items.append({int(Tab::diagnostics), QStringLiteral("Diagnostics")});
    tabBar()->setItems(items);
    // Selects again after the items are replaced, so that the bar shows the tab that is current.
    tabBar()->setSelection(currentTab());
}

QWidget *ContentView::makeTabContent(int tab, QWidget *box) {
    switch (Tab(tab)) {
    case Tab::advanced:
        return new AdvancedTabView(model_, services_, box);
    case Tab::diagnostics:
        return new DiagnosticsTabView(model_, services_, box);
    case Tab::main:
        break;
    }
    // Main is also the fallback for a number that matches no tab, so a view is returned in each
    // case.
    return new MainTabView(model_, services_, box);
}

void ContentView::versionTapped() {
    if (!taps_.tap(now()))
        return;
    AdminLock &lock = services_.adminLock();
    if (!lock.isLocked()) {
        toggleDiagnostics();
        return;
    }
    // The unlock can come much later, when this view may be gone; the guarded pointer turns the
    // callback into a no-op then. The callback is set before the unlock prompt is requested, so it
    // is in place when the user answers.
    QPointer<ContentView> self(this);
    lock.setAfterUnlock([self] {
        if (self)
            self->toggleDiagnostics();
    });
    lock.setShowingUnlock(true);
}

void ContentView::toggleDiagnostics() {
    const bool on = !showDiagnostics();
    // Must be stored before refreshTabs(), which reads the preference back through
    // showDiagnostics(). The tab item in turn has to exist before setTab() selects it: switching
    // on goes store, add the item, select Diagnostics.
    if (model_.defaults())
        model_.defaults()->set(kContentShowDiagnostics, on);
    AdminLock::logSettingChange(on ? QStringLiteral("test mode (Diagnostics) on")
                                   : QStringLiteral("test mode (Diagnostics) off"));
    refreshTabs();
    setTab(on ? Tab::diagnostics : Tab::main);
    model_.armRepeatTimer(true);
}

bool ContentView::actionTakesReturn() const {
    return !backup_->isStop() && backup_->isEnabled() && backup_->isVisible();
}

bool ContentView::eventFilter(QObject *watched, QEvent *event) {
    // The type tests come first because the cast to QMouseEvent is valid only for mouse events. Qt
    // reports the second press of a quick pair as a double click, so five fast clicks don't arrive
    // as five plain presses, and both types must reach taps_.
    if (watched == versionLabel() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
         event->type() == QEvent::MouseButtonRelease) &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        const bool release = event->type() == QEvent::MouseButtonRelease;
        if (taps_.isTap(event->type()))
            versionTapped();
        // Presses and double clicks end here and don't reach the label; a release goes on to the
        // base class like other events.
        if (!release)
            return true;
    }
    return FullWindowContent::eventFilter(watched, event);
}
