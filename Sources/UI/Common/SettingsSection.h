#pragma once

#include "UI/Common/Card.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class SymbolView;

// The heading of a collapsible settings section: a chevron (right while closed, down while open),
// the symbol and title, and the summary while closed; the whole row takes the click.
class SectionHeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    SectionHeaderButton(const QString &title, const QString &systemImage, QWidget *parent = nullptr);

    void setOpen(bool open);
    void setSummary(QWidget *summary);
    QWidget *summary() const { return summary_; }
    SymbolView *chevron() const { return chevron_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *layout_;
    SymbolView *chevron_;
    QWidget *summary_ = nullptr;
    bool open_ = false;
};

// The titled card every settings block sits in. Fixed: a heading of symbol and title, then the
// content. Collapsible: the heading is a button that opens and closes the section, whose open state
// the caller keeps (through `Expansion`); the content shows only while open and the summary only
// while closed.
class SettingsSection : public Card {
    Q_OBJECT
public:
    struct Expansion {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    // Takes ownership of `summary` and `content` (either may be null).
    SettingsSection(const QString &title, const QString &systemImage, std::optional<Expansion> isExpanded,
                    QWidget *summary, QWidget *content, QWidget *parent = nullptr);

    bool isCollapsible() const { return expansion_.has_value(); }
    bool isOpen() const;
    // Reads the open state again (after the caller's value changed elsewhere).
    void refresh();
    // Replaces the summary shown while closed.
    void setSummary(QWidget *summary);
    void toggle();

    QString title() const { return title_; }
    QWidget *sectionContent() const { return content_; }
    QWidget *heading() const { return heading_; }
    SectionHeaderButton *headerButton() const { return header_; }

private:
    QString title_;
    std::optional<Expansion> expansion_;
    QWidget *content_;
    QWidget *heading_ = nullptr;
    SectionHeaderButton *header_ = nullptr;
};
