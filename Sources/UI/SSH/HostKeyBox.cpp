#include "UI/SSH/HostKeyBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

HostKeyBox::HostKeyBox(HostKeyQuestion::KeyOwner keyOwner, QWidget *parent)
    : QFrame(parent), keyOwner_(keyOwner) {
    setObjectName(QStringLiteral("hostKey"));
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("hostKeyText"));
    // The other computer names itself: its name shows as it is, never as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text_);
    keys_ = new QWidget(this);
    auto *grid = new QGridLayout(keys_);
    grid->setContentsMargins(0, 0, 0, 0);
    auto keyLabel = [this](const QString &name) {
        auto *label = new QLabel(keys_);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    grid->addWidget(new QLabel(QStringLiteral("On record"), keys_), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Now"), keys_), 0, 1);
    recorded_ = keyLabel(QStringLiteral("recordedKey"));
    fresh_ = keyLabel(QStringLiteral("newKey"));
    grid->addWidget(recorded_, 1, 0);
    grid->addWidget(fresh_, 1, 1);
    layout->addWidget(keys_);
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
    text_->setText(HostKeyQuestion::questionText(name, *prompt, keyOwner_));
    keys_->setVisible(prompt->changed);
    recorded_->setText(HostKeyQuestion::keyText(prompt->recordedKeyType, prompt->recordedFingerprint));
    fresh_->setText(HostKeyQuestion::keyText(prompt->keyType, prompt->fingerprint));
    trust_->setText(prompt->changed ? QStringLiteral("Replace the Recorded Key")
                                    : QStringLiteral("Trust This Computer"));
}
