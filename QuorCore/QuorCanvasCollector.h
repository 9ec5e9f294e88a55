#pragma once

#include "QuorCore/QuorCanvas.h"

#include <QHash>
#include <QSet>
#include <QString>

// The canvas being collected by the canvas and package readers, with the element rules both share:
// templates, destinations, what to print and the photo effect.
class QuorCanvasCollector {
public:
    QString canvasName;
    std::optional<QString> canvasURLAttr;
    QString whatToPrint;
    QString photoEffect;
    QList<QuorCanvasTemplate> templates;
    QList<QuorCanvasDestination> destinations;
    QuorNamedValues canvasExtras;
    QString currentText;

    bool inTemplate = false;
    QString currentTemplateRole;
    QString currentTemplateFilepath;

    bool inDestination = false;
    std::optional<QuorCanvasDestination::Kind> currentDestKind;
    std::optional<QString> currentDestQueue, currentDestModel, currentDestPaper, currentDestGravity;
    std::optional<qint64> currentDestCopies;
    std::optional<QString> currentDestFilepath;
    QuorNamedValues currentDestExtras;

    static const QSet<QString> &knownDestKeys();
    static const QSet<QString> &canvasHandledKeys();

    // The start tags of output, template and destination; other names change nothing.
    void startElement(const QString &name, const QHash<QString, QString> &attributes);
    // The end tag of any element while a destination is open; empties the collected text.
    void endInDestination(const QString &name, const QString &text);
    // filepath inside a template, template, whattoprint and photoEffect outside a destination; false
    // for every other name.
    bool endCanvasElement(const QString &name, const QString &text);
    // The canvas as collected, under the given location and name.
    QuorCanvas canvas(const QUrl &id, const QString &name) const;
    // Forgets the canvas fields so the next output starts afresh.
    void resetCanvas();
};
