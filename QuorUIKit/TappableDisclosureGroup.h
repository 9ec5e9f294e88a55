#pragma once

#include "QuorUIKit/KitBinding.h"
#include "QuorUIKit/TappableDisclosureGroupStyle.h"

#include <QAbstractButton>
#include <QWidget>

class QHBoxLayout;

// An expandable section drawn in the tappable style: the header row (chevron, label and the empty
// space between them) is one borderless button; the content is shown only while expanded, at
// full width, without indentation. The group keeps its own expanded flag unless given a binding.
class TappableDisclosureGroup : public QWidget {
    Q_OBJECT
public:
    TappableDisclosureGroup(QWidget *label, QWidget *content, QWidget *parent = nullptr);

    void setDisclosureStyle(const TappableDisclosureGroupStyle &style);
    TappableDisclosureGroupStyle disclosureStyle() const { return style_; }

    bool isExpanded() const;
    void setExpanded(bool expanded);
    // Lets the owner hold the flag instead; the group shows its value now.
    void setExpandedBinding(KitBinding<bool> binding);
    // Flips the flag, as a press on the header does.
    void toggle();

    QAbstractButton *header() const { return header_; }
    QWidget *content() const { return content_; }
    QWidget *chevron() const { return chevron_; }
    double chevronRotation() const { return TappableDisclosureGroupStyle::chevronRotation(isExpanded()); }

signals:
    void expandedChanged(bool expanded);

private:
    class Header;
    class Chevron;
    void arrange();
    void refresh();

    TappableDisclosureGroupStyle style_;
    bool expanded_ = false;
    KitBinding<bool> binding_;
    QAbstractButton *header_ = nullptr;
    QHBoxLayout *headerLayout_ = nullptr;
    QWidget *label_ = nullptr;
    QWidget *chevron_ = nullptr;
    QWidget *content_ = nullptr;
};
