/*
 * Centres the view's name in bold above a muted note; equal stretches above and below keep the
 * pair in the middle at any height. The name also serves as the widget's object name.
 */
#include "UI/Placeholder/PlaceholderView.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderView::PlaceholderView(const QString &viewName, QWidget *parent)
    : QWidget(parent), viewName_(viewName) {
    setObjectName(viewName);
    auto *layout = new QVBoxLayout(this);
    auto *name = new QLabel(viewName, this);
    name->setAlignment(Qt::AlignCenter);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto *note = new QLabel(tr("Not available yet."), this);
    note->setAlignment(Qt::AlignCenter);
    note->setForegroundRole(QPalette::PlaceholderText);
    layout->addStretch(1);
    layout->addWidget(name);
    layout->addWidget(note);
    layout->addStretch(1);
}
