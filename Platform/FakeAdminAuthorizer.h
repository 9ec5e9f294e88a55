#pragma once

#include "Platform/AdminAuthorizer.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

// Answers with the scripted verdict (refusal unless told otherwise) and records the prompts.
class FakeAdminAuthorizer : public AdminAuthorizer {
public:
    bool confirm(const QString &prompt) override {
        QMutexLocker lock(&mutex_);
        prompts_.append(prompt);
        return answer_;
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
    QStringList prompts_;
};
