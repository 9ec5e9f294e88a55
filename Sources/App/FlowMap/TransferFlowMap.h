#pragma once

#include "App/FlowMap/FlowAction.h"
#include "App/FlowMap/FlowServer.h"
#include "App/FlowMap/FlowStation.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class DelayedCalls;
class MotionPreference;
class UserDefaults;
struct FlowScene;

// The state and rules of one transfer flow map on screen: its inputs (the Backup Station node and at
// most eight station nodes), the animation style setting, the live runs that let glyphs finish their
// trip after a transfer ends, the information bubble with its countdown and its actions. The view
// draws what this holds and forwards clicks, hovering and keys to it. Main thread; time comes from
// an injectable clock and delayed calls, so tests move time instead of waiting.
class TransferFlowMap : public QObject {
    Q_OBJECT
public:
    // The animation style, in the order of the context menu.
    enum class Style { pulley, arrows, shortArrow, files, dots, arrowTrail };
    // The two directions in which files reach the Backup Station.
    enum class Mode { pull, push };

    // The information bubble shown under a node.
    struct Bubble {
        // A station's id, or "server".
        QString id;
        // The node's detail; its length sets the display time.
        QString text;
        FlowStation::Status status = FlowStation::Status::unknown;
        // Where the bubble's top centre goes.
        QPointF anchor;
        // The y of the node's top edge, for a bubble placed above the node.
        double top = 0;
        // New whenever the bubble is shown or its content changes after an action.
        QUuid token;
        bool working = false;
        std::optional<QString> message;
        std::optional<QString> note;

        friend bool operator==(const Bubble &, const Bubble &) = default;
    };

    // One transfer on one node as the map sees it.
    struct LiveRun {
        QDateTime start;
        std::optional<QDateTime> end;
        // At least one file is known to have moved.
        bool atLeastOne = false;

        friend bool operator==(const LiveRun &, const LiveRun &) = default;
    };

    // The action of a node's bubble; asked with "server" for the Backup Station.
    using ActionProvider = std::function<std::optional<FlowAction>(const QString &id)>;

    struct Callbacks {
        // Told the name of a node whose bubble has just opened.
        std::function<void(const QString &name)> onInfo;
        // Told the new style after every change of the setting while the map is shown.
        std::function<void(Style)> onStyle;
        ActionProvider action;
    };

    struct Services {
        // The system clock when null.
        std::shared_ptr<Clock> clock;
        // Qt timers when null.
        std::shared_ptr<DelayedCalls> delays;
        // Holds "flowAnimationStyle"; without it the style lives in this map only.
        std::shared_ptr<UserDefaults> defaults;
        // Motion is never reduced when null.
        std::shared_ptr<MotionPreference> motion;
    };

    // A map of plain words (the Remote Station's own small map): stations named by their index.
    struct Inputs {
        FlowServer server;
        QList<FlowStation> stations;
    };
    static Inputs sample(const QString &serverName, const QStringList &names, bool sends, bool busy,
                         const std::optional<QString> &serverRole, const std::optional<QString> &role);

    static constexpr int maxStations = 8;
    static constexpr qint64 graceMs = 2500;
    static constexpr qint64 countdownStepMs = 200;
    static inline const QString styleKey = QStringLiteral("flowAnimationStyle");
    static inline const QString serverID = QStringLiteral("server");

    TransferFlowMap(Callbacks callbacks, Services services, QObject *parent = nullptr);
    ~TransferFlowMap() override;

    // Styles.
    static QList<Style> allStyles();
    static QString rawValue(Style style);
    static std::optional<Style> styleFromRawValue(const QString &raw);
    static QString title(Style style);
    static QString systemImage(Style style);
    static QList<Mode> allModes();
    static QString rawValue(Mode mode);

    // Inputs: keeps the first maxStations stations and counts the rest. Reacts to changed busy flags
    // and tokens while the map is shown.
    void setInputs(const FlowServer &server, const QList<FlowStation> &stations);
    const FlowServer &server() const { return server_; }
    const QList<FlowStation> &stations() const { return stations_; }
    int moreCount() const { return moreCount_; }

    Style style() const { return style_; }
    // Stores the raw value under "flowAnimationStyle"; every map over the same defaults follows.
    void setStyle(Style style);
    bool reduceMotion() const { return reduceMotion_; }

    // The map came on screen / went away. Coming on screen starts runs for busy stations and takes
    // the tokens of that moment as seen; going away drops the runs, the tokens and the bubble.
    void appear();
    void disappear();
    bool isShown() const { return shown_; }

    // Derived from the inputs.
    QStringList busyIDs() const;
    QHash<QString, QUuid> checkTokens() const;
    QHash<QString, QUuid> failureTokens() const;

    // Live runs.
    void updateRuns(const QStringList &busy);
    void markTokensShown();
    void noteChecks(const QHash<QString, QUuid> &tokens);
    void noteFailures(const QHash<QString, QUuid> &tokens);
    const QHash<QString, LiveRun> &live() const { return live_; }
    const QHash<QString, QUuid> &shownChecks() const { return shownChecks_; }
    const QHash<QString, QUuid> &shownFailures() const { return shownFailures_; }

    // The bubble.
    const std::optional<Bubble> &bubble() const { return bubble_; }
    const QList<FlowAction> &offered() const { return offered_; }
    bool hoveringBubble() const { return hoveringBubble_; }
    // hitCenter is the centre of the station's click area.
    void showStationBubble(const FlowStation &station, const QPointF &hitCenter);
    void showServerBubble(double width);
    void toggleBubble(const Bubble &bubble, const QString &name);
    void closeBubble();
    void setHoveringBubble(bool hovering);
    void performBubbleAction(const FlowAction &action);
    // What the bubble offers now: the node's own action until an offer arrives, then the offered ones.
    std::optional<FlowAction> bubbleAction() const;
    QList<FlowAction> bubbleOffered() const;
    // min(10, 4 + 0.05 × c) seconds for a text of c characters.
    static double bubbleSeconds(int characters);

    // The frame.
    // Reduce Motion is off and a station is busy.
    bool isPulsing() const;
    // Frames are wanted: the map is shown and it pulses or holds a live run.
    bool isAnimating() const;
    FlowScene scene(const QDateTime &at, bool pulsing) const;
    FlowScene scene(const QDateTime &at) const;
    QDateTime now() const;
    // Height of the scene area: 197 + 46 + 90 × (rows − 1).
    static double sceneHeight(int count, std::optional<int> split);
    double sceneHeight() const;

    // Texts.
    QString explanation() const;
    // "+3 more stations not drawn"; empty for n < 1.
    static QString overflowText(int n);

signals:
    void inputsChanged();
    void styleChanged();
    void liveChanged();
    void bubbleChanged();
    void offeredChanged();
    void hoveringBubbleChanged();
    void reduceMotionChanged();
    void animatingChanged(bool animating);

private:
    void setLive(QHash<QString, LiveRun> live);
    void setBubble(std::optional<Bubble> bubble);
    void restartGraceTimer();
    void graceTimerFired(quint64 generation);
    void restartCountdown();
    void countdownStep(quint64 generation, QUuid token, double remaining);
    void readStyle();
    void adoptStyle(Style style);
    void readReduceMotion();
    void noteAnimating();

    Callbacks callbacks_;
    Services services_;

    FlowServer server_;
    QList<FlowStation> stations_;
    int moreCount_ = 0;

    Style style_ = Style::arrowTrail;
    bool reduceMotion_ = false;
    bool shown_ = false;

    QHash<QString, LiveRun> live_;
    QHash<QString, QUuid> shownChecks_;
    QHash<QString, QUuid> shownFailures_;

    std::optional<Bubble> bubble_;
    QList<FlowAction> offered_;
    bool hoveringBubble_ = false;

    // A superseded timer sees a newer generation and changes nothing.
    quint64 graceGeneration_ = 0;
    quint64 countdownGeneration_ = 0;
    bool animating_ = false;
};

inline size_t qHash(TransferFlowMap::Style style, size_t seed = 0) noexcept {
    return qHash(int(style), seed);
}
