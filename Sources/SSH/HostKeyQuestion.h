#pragma once

#include "SSH/PersonQuestion.h"
#include "TrevantaKit/Backends/SFTPSession.h"

#include <functional>
#include <memory>
#include <optional>

// A host-key question of a computer met for the first time, between a login's worker thread, which
// asks and waits, and the sheet that shows the fingerprint and gives the person's answer on the main
// thread. Once abandoned (the sheet went, or a new login replaced this one) it refuses every question
// at once, so that no worker waits for an answer nobody can give.
class HostKeyQuestion {
public:
    using Prompt = TrevantaKit::SFTPSession::HostKeyPrompt;

    // The confirmation a login hands to its session: each prompt goes to `show` on the main thread,
    // then the asking thread waits at most `limitSeconds` for the answer. When none comes, nothing is
    // trusted and the login ends with unansweredText (`askAgain` says how the person gets the
    // question again), not with the words of a key the person refused.
    static TrevantaKit::SFTPSession::HostKeyConfirmation
    confirmation(std::shared_ptr<HostKeyQuestion> question, int limitSeconds,
                 std::function<void(const Prompt &)> show, QString askAgain);
    // The words of a question that waited `limitSeconds` with no answer.
    static QString unansweredText(const Prompt &prompt, int limitSeconds, const QString &askAgain);

    // Whose fingerprint the person compares with: a Backup Station's (which shows its own in its
    // Diagnostics tab) or any computer an SSH source is on.
    enum class KeyOwner { backupStation, station };
    // The question the sheet shows about the computer called `name`: its key and fingerprint, and
    // where on the other computer the fingerprint to compare with is found. For a changed key, a plain
    // warning; the recorded and the new key stand beside it (keyText).
    static QString questionText(const QString &name, const Prompt &prompt, KeyOwner owner);
    // The question of a new key in its three parts, as a sheet shows them: the words before the
    // fingerprint, the fingerprint (on a line of its own) and the words after it. A changed key's
    // warning is all lead.
    struct Parts {
        QString lead;
        QString fingerprint;
        QString rest;
    };
    static Parts questionParts(const QString &name, const Prompt &prompt, KeyOwner owner);
    // One key as the question shows it: type and fingerprint.
    static QString keyText(const QString &keyType, const QString &fingerprint);

    // The person's answer to the question on screen.
    void answer(bool trust);
    void abandon();

private:
    bool ask(int limitSeconds, const std::function<void()> &show);

    PersonQuestion question_;
};
