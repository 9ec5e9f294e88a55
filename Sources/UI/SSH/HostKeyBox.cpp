#include "UI/SSH/HostKeyBox.h"

#include "UI/SSH/FingerprintText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel *boxLabel(const QString &name, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // The other computer names itself: its name shows as it is, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

HostKeyBox::HostKeyBox(HostKeyQuestion::KeyOwner keyOwner, QWidget *parent)
    : QFrame(parent), keyOwner_(keyOwner) {
    setObjectName(QStringLiteral("hostKey"));
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    text_ = boxLabel(QStringLiteral("hostKeyText"), this);
    layout->addWidget(text_);
    // One above the other, each the box's whole width: the two are compared character by character.
    recordedCaption_ = boxLabel(QStringLiteral("recordedCaption"), this);
    recordedCaption_->setText(QStringLiteral("On record"));
    recorded_ = new FingerprintText(this);
    recorded_->setObjectName(QStringLiteral("recordedKey"));
    freshCaption_ = boxLabel(QStringLiteral("newCaption"), this);
    freshCaption_->setText(QStringLiteral("Now"));
    fresh_ = new FingerprintText(this);
    fresh_->setObjectName(QStringLiteral("newKey"));
    for (QWidget *widget :
         std::initializer_list<QWidget *>{recordedCaption_, recorded_, freshCaption_, fresh_})
        layout->addWidget(widget);
    rest_ = boxLabel(QStringLiteral("hostKeyRest"), this);
    layout->addWidget(rest_);
    auto *answers = new QHBoxLayout;
    answers->addStretch(1);
    distrust_ = new QPushButton(QStringLiteral("Don’t Trust"), this);
    distrust_->setObjectName(QStringLiteral("distrust"));
    trust_ = new QPushButton(QStringLiteral("Trust This Computer"), this);
    trust_->setObjectName(QStringLiteral("trust"));
    for (QPushButton *button : {distrust_, trust_}) {
        button->setAutoDefault(false);
        answers->addWidget(button);
    }
    layout->addLayout(answers);
    connect(trust_, &QPushButton::clicked, this, [this] { emit answered(true); });
    connect(distrust_, &QPushButton::clicked, this, [this] { emit answered(false); });
}

void HostKeyBox::showPrompt(const std::optional<TrevantaKit::SFTPSession::HostKeyPrompt> &prompt,
                            const QString &name) {
    setVisible(prompt.has_value());
    if (!prompt)
        return;
    const HostKeyQuestion::Parts parts = HostKeyQuestion::questionParts(name, *prompt, keyOwner_);
    text_->setText(parts.lead);
    const bool changed = prompt->changed;
    recordedCaption_->setVisible(changed);
    recorded_->setVisible(changed);
    freshCaption_->setVisible(changed);
    recorded_->setText(HostKeyQuestion::keyText(prompt->recordedKeyType, prompt->recordedFingerprint));
    // A new key's type is named in the words before it.
    fresh_->setText(HostKeyQuestion::keyText(changed ? prompt->keyType : QString(), prompt->fingerprint));
    rest_->setText(parts.rest);
    rest_->setVisible(!parts.rest.isEmpty());
    trust_->setText(changed ? QStringLiteral("Replace the Recorded Key")
                            : QStringLiteral("Trust This Computer"));
}

QSize HostKeyBox::roomFor(QSize wanted) {
    // The layouts around the box hold what they measured before its words changed: they measure anew.
    for (QWidget *widget = this; widget && !widget->isWindow(); widget = widget->parentWidget())
        widget->updateGeometry();
    // With a question on show, the sheet is as tall as its wrapped words need at its width.
    if (const QLayout *layout = window()->layout(); layout && layout->hasHeightForWidth())
        wanted.setHeight(std::max(wanted.height(), layout->totalMinimumHeightForWidth(wanted.width())));
    return wanted;
}
