#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// One print product of a canvas or package order file: its templates, where it goes, what to print
// and further named values.

using QuorNamedValues = QList<QPair<QString, QString>>;

struct QuorCanvasTemplate {
    // Fresh for every read.
    QUuid id;
    QString role;
    QString filepath;
};

struct QuorCanvasDestination {
    enum class Kind { printer, filepath };
    // "printer" or "filepath", compared exactly; anything else is no kind.
    static std::optional<Kind> kindFromText(const QString &text);
    static QString text(Kind kind);

    QUuid id;
    Kind kind = Kind::filepath;
    std::optional<QString> queue;
    std::optional<QString> model;
    std::optional<QString> papersize;
    std::optional<QString> gravity;
    std::optional<qint64> copies;
    std::optional<QString> filepath;
    QuorNamedValues extras;
};

struct QuorCanvas {
    // The location it was read from, as passed to the reader.
    QUrl id;
    QString name;
    std::optional<QString> canvasURL;
    QList<QuorCanvasTemplate> templates;
    QString whatToPrint;
    QString photoEffect;
    QList<QuorCanvasDestination> destinations;
    QuorNamedValues extras;
};
