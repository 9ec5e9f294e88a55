#include "UI/SSH/HostKeyBox.h"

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
}
