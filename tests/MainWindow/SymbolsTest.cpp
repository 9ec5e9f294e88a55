// Every symbol the windows name has a shape of its own: none is drawn as the plain dot that stands
// in for a name without one. The names are read from the program's own sources, where the views and
// the models beside them name them, so that a symbol added later is checked as well.
#include "UI/Common/Symbols.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// The folders whose code names what the windows show. The flow map shows theme icons of its own.
const QStringList kFolders{QStringLiteral("Sources/UI"), QStringLiteral("Sources/App"),
                           QStringLiteral("Sources/RemoteStation")};
const QStringList kOtherIcons{QStringLiteral("Sources/UI/FlowMap/"), QStringLiteral("Sources/App/FlowMap/")};

// A dotted name in the symbols' own shape ("server.rack"), and a plain word handed straight to the
// calls that draw one ("trash").
const QRegularExpression kDotted(QStringLiteral("QStringLiteral\\(\"([a-z][a-z0-9]*(?:\\.[a-z0-9]+)+)\"\\)"));
const QRegularExpression kWord(QStringLiteral(
    "(?:SymbolView|setSymbol|setButtonSymbol|Symbols::icon|Symbols::paint|HoverCircleBody)\\s*\\([^;]*?"
    "QStringLiteral\\(\"([a-z]+)\"\\)"));

// Dotted texts that are no symbol by their shape: reverse domain names and file names.
bool plainlyNoSymbol(const QString &name) {
    static const QRegularExpression other(QStringLiteral(
        "^(?:org|com)\\.|\\.(?:json|desktop|sock|lock|plist|sh|log|txt|png|svg|service|timer)$"));
    return other.match(name).hasMatch();
}

QMap<QString, QString> namesInTheSources() {
    QMap<QString, QString> found;
    const QDir root(QStringLiteral(KESTRUNE_SOURCE_DIR));
    for (const QString &folder : kFolders) {
        QDirIterator files(root.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = root.relativeFilePath(path);
            if (relative == QLatin1String("Sources/UI/Common/Symbols.cpp") ||
                std::any_of(kOtherIcons.begin(), kOtherIcons.end(),
                            [&relative](const QString &other) { return relative.startsWith(other); }))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpression *pattern : {&kDotted, &kWord}) {
                for (auto match = pattern->globalMatch(text); match.hasNext();) {
                    const QString name = match.next().captured(1);
                    if (!plainlyNoSymbol(name) && !found.contains(name))
                        found.insert(name, relative);
                }
            }
        }
    }
    return found;
}

TEST(Symbols, EverySymbolIsDrawnWithAShapeOfItsOwn) {
    const QMap<QString, QString> names = namesInTheSources();
    ASSERT_GT(names.size(), 30) << "the sources are read from " << KESTRUNE_SOURCE_DIR;
    ASSERT_TRUE(names.contains(QStringLiteral("checkmark.circle.fill")));
    QStringList dots;
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (!Symbols::hasShape(it.key()))
            dots << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
    }
    EXPECT_EQ(dots, QStringList()) << "drawn as the plain dot";
}

// What hasShape says is what is drawn: a name without a shape is the plain dot, and each shape differs
// from it.
TEST(Symbols, EverySymbolIsDrawnAsItsShapeNotTheDot) {
    const auto drawn = [](const QString &name) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        Symbols::paint(painter, QRectF(0, 0, 32, 32), name, Qt::black);
        painter.end();
        return image;
    };
    const QImage dot = drawn(QStringLiteral("no.such.symbol"));
    EXPECT_FALSE(Symbols::hasShape(QStringLiteral("no.such.symbol")));
    for (const QString &name : namesInTheSources().keys()) {
        if (Symbols::hasShape(name)) {
            EXPECT_NE(drawn(name), dot) << name.toStdString();
        }
    }
}

// A symbol stays inside the square it is given: what it draws past it is cut off in a widget (a ring
// cut flat on four sides). Drawn in the middle of a larger canvas, nothing lies outside the square.
TEST(Symbols, EverySymbolStaysInsideItsSquare) {
    const QMap<QString, QString> names = namesInTheSources();
    for (const double size : {12.0, 16.0, 22.0}) {
        const int margin = 4;
        const int canvas = int(size) + 2 * margin;
        for (auto it = names.begin(); it != names.end(); ++it) {
            QImage image(canvas, canvas, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            Symbols::paint(painter, QRectF(margin, margin, size, size), it.key(), Qt::black);
            painter.end();
            int outside = 0;
            for (int y = 0; y < canvas; ++y)
                for (int x = 0; x < canvas; ++x) {
                    const bool inside = x >= margin && x < margin + size && y >= margin && y < margin + size;
                    outside += !inside && image.pixelColor(x, y).alpha() > 64 ? 1 : 0;
                }
            EXPECT_EQ(outside, 0) << it.key().toStdString() << " at " << size;
        }
    }
}

} // namespace
