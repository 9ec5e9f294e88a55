/*
 * Feeds the transfer flow map from the application model. The constructor fills the gaps in its
 * environment, hands callbacks to the view and connects the model's change signals to
 * scheduleRebuild(). A zero-delay timer then gathers a burst of signals into one rebuild(), which
 * reads the state and passes the server and the stations to the view. Apart from the instances,
 * one environment is kept for the whole process, set by install() and used by forCurrentModel().
 */
#include "UI/FlowMap/BackupStationFlowMap.h"

#include "Admin/AdminLock.h"
#include "App/AppModel.h"
#include "App/FlowMap/StationMapState.h"
#include "App/FlowMap/TransferFlowStations.h"
#include "App/MenuBar/PanelTexts.h"
#include "Platform/Platform.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Settings/SlotLabels.h"
#include "UI/FlowMap/TransferFlowMapView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Created on first use and returned by reference, so that install() and uninstall() change the one
// stored value.
std::optional<BackupStationFlowMap::Environment> &installedEnvironment() {
    static std::optional<BackupStationFlowMap::Environment> environment;
    return environment;
}

bool openInFileManager(const QString &address) {
    // Strict parsing turns a malformed address into an invalid URL, which is reported as false
    // without asking the desktop to open it.
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && QDesktopServices::openUrl(url);
}

// Without a window shell to ask, Set Up brings an open full window forward.
void bringUpFullWindow(const QString &from) {
    // Logged before the search, so the press leaves a line even when no window matches.
    BackupStationFlowMap::logSetUp(from);
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // The first top-level window whose object name starts with "main" wins; pop-ups are passed
        // over.
        if (window->objectName().startsWith(QLatin1String("main")) && window->windowType() != Qt::Popup) {
            // A hidden window has to be shown before it can be raised and given the focus.
            window->show();
            window->raise();
            window->activateWindow();
            return;
        }
    }
}

} // namespace

// Sets no defaults for the map, so the constructor falls back to the model's.
BackupStationFlowMap::Environment BackupStationFlowMap::Environment::fromPlatform(const Platform &platform) {
    Environment environment;
    environment.actions = FlowActions::Services::fromPlatform(platform);
    environment.map.clock = platform.clock;
    environment.map.motion = platform.motionPreference;
    environment.hostNames = platform.hostNames;
    return environment;
}

BackupStationFlowMap::BackupStationFlowMap(AppModel &model, Environment environment, QWidget *parent)
    : QWidget(parent), model_(&model), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("BackupStationFlowMap"));
    // Each side lends its host names to the other. When both are set, each keeps its own; when
    // neither is, both stay empty.
    if (!environment_.hostNames)
        environment_.hostNames = environment_.actions.hostNames;
    if (!environment_.actions.hostNames)
        environment_.actions.hostNames = environment_.hostNames;
    if (!environment_.actions.openAddress)
        environment_.actions.openAddress = &openInFileManager;
    if (!environment_.actions.openSetUp)
        environment_.actions.openSetUp = &bringUpFullWindow;
    // The two services below hold this guarded pointer rather than the widget, so they still have
    // an answer once the model is gone: no stations listed, and not ready.
    QPointer<AppModel> watched(&model);
    if (!environment_.actions.listedStations)
        environment_.actions.listedStations = [watched] {
            return watched ? watched->monitor().stations().listed() : QSet<QString>();
        };
    if (!environment_.actions.browserReady)
        environment_.actions.browserReady = [watched] {
            return watched && watched->monitor().stations().isReady();
        };
    // All defaults must be filled in before the view is made, because it receives environment_.map
    // in its constructor.
    if (!environment_.map.defaults)
        environment_.map.defaults = model.defaults();

    TransferFlowMap::Callbacks callbacks;
    callbacks.onInfo = [](const QString &name) {
        // The station name is escaped before it goes into the log line.
        Log::shared().info(QStringLiteral("ui"),
                           QStringLiteral("station info shown: ") + LogEscape::escaped(name));
    };
    callbacks.onStyle = [](TransferFlowMap::Style style) {
        Log::shared().info(QStringLiteral("app"),
                           QStringLiteral("station map animation: ") + TransferFlowMap::rawValue(style));
    };
    // Reads the model afresh on each call, so the action fits the present state and not that of
    // the last rebuild. Without a model there is no action.
    callbacks.action = [this](const QString &id) -> std::optional<FlowAction> {
        if (!model_)
            return std::nullopt;
        return FlowActions::flowAction(StationMapState::read(*model_, environment_.hostNames), id,
                                       environment_.actions);
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new TransferFlowMapView(std::move(callbacks), environment_.map, this);
    layout->addWidget(view_);

    rebuildTimer_.setSingleShot(true);
    // An interval of 0 fires when control returns to the event loop. If one step of a run changes
    // both progress and the done sources, the two signals cause a single rebuild.
    rebuildTimer_.setInterval(0);
    connect(&rebuildTimer_, &QTimer::timeout, this, &BackupStationFlowMap::rebuild);

    // Every connection below names this widget as its context, so Qt drops it when the widget is
    // destroyed.
    const auto later = [this] { scheduleRebuild(); };
    connect(&model, &AppModel::isRunningChanged, this, later);
    connect(&model, &AppModel::progressChanged, this, later);
    connect(&model, &AppModel::startedSourcesChanged, this, later);
    connect(&model, &AppModel::doneSourcesChanged, this, later);
    connect(&model, &AppModel::sourceChecksChanged, this, later);
    connect(&model, &AppModel::sourceFailuresChanged, this, later);
    connect(&model.settings(), &ArchiveSettings::slotListChanged, this, later);
    connect(&model.labels(), &SlotLabels::labelsChanged, this, later);
    connect(&model.labels(), &SlotLabels::defaultLabelsChanged, this, later);
    connect(&model.monitor(), &FolderMonitor::statusChanged, this, later);
    connect(&model.health(), &BackupHealth::spaceChanged, this, later);
    // A model may have no sending watch; the map then depends on the other signals alone.
    if (SendingWatch *sending = model.sending())
        connect(sending, &SendingWatch::stationsChanged, this, later);
    // Called directly, so the map has its nodes before the event loop next runs.
    rebuild();
}

BackupStationFlowMap::~BackupStationFlowMap() = default;

void BackupStationFlowMap::scheduleRebuild() {
    if (!rebuildTimer_.isActive())
        rebuildTimer_.start();
}

void BackupStationFlowMap::rebuild() {
    // The widget can outlive the model; the view then keeps the last nodes it was given.
    if (!model_)
        return;
    // One reading serves both calls below, so the server and the stations always describe the same
    // moment.
    const StationMapState state = StationMapState::read(*model_, environment_.hostNames);
    view_->setInputs(TransferFlowStations::flowServer(state), TransferFlowStations::flowStations(state));
}

void BackupStationFlowMap::logSetUp(const QString &from) {
    // The lock is asked at the time of the press, so the line tells whether it was closed just
    // then.
    Log::shared().info(QStringLiteral("ui"),
                       PanelTexts::openSetUpLogLine(from, AdminLock::shared().isLocked()));
}

void BackupStationFlowMap::install(Environment environment) {
    // Must be read before the assignment below. Replacing an installed environment adds no further
    // quit handler; installing after uninstall() does, and a second reset of an empty value does
    // nothing.
    const bool first = !installedEnvironment();
    installedEnvironment() = std::move(environment);
    // The platform's objects it holds go with the application, not at the very end of the process.
    if (first && QCoreApplication::instance())
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { uninstall(); });
}

void BackupStationFlowMap::uninstall() {
    // Maps already made are not affected, since each holds its own environment.
    installedEnvironment().reset();
}

BackupStationFlowMap *BackupStationFlowMap::forCurrentModel(QWidget *parent) {
    AppModel *model = AppModel::current();
    if (!model || !installedEnvironment())
        return nullptr;
    // The map gets a copy, so the defaults it fills in, which are tied to its model, never reach
    // the installed environment. The parent owns the map; without one, the caller does.
    return new BackupStationFlowMap(*model, *installedEnvironment(), parent);
}
