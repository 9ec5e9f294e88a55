#pragma once

#include "Platform/AdminAuthorizer.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

// Answers with the scripted verdict (refusal unless told otherwise) and records the prompts.
class FakeAdminAuthorizer : public AdminAuthorizer {
public:
    bool confirm(const QString &prompt) override { return ask(prompt).confirmed; }
    Answer ask(const QString &prompt) override {
        QMutexLocker lock(&mutex_);
        prompts_.append(prompt);
        if (couldNotAsk_)
            return {false, couldNotAsk_};
        return {answer_, std::nullopt};
    }
    // A check that cannot run at all (no polkit agent), with the reason it gives.
    void setCouldNotAsk(std::optional<QString> reason) {
        QMutexLocker lock(&mutex_);
        couldNotAsk_ = std::move(reason);
    }
    void setAnswer(bool confirmed) {
        QMutexLocker lock(&mutex_);
        answer_ = confirmed;
    }
    QStringList prompts() const {
        QMutexLocker lock(&mutex_);
        return prompts_;
    }

private:
    mutable QMutex mutex_;
    bool answer_ = false;
    std::optional<QString> couldNotAsk_;
    QStringList prompts_;
};
