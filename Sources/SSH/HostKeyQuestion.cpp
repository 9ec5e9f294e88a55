/*
 * Puts a host key question to the person during an SFTP login and supplies its wording. The
 * session calls the function from confirmation(), which has the prompt shown on the main thread
 * and waits in ask() for the word given through answer(). A yes or no goes back to the session,
 * while a question that ran out of time ends the login with an error of its own. The remaining
 * functions build texts from the prompt and keep no state.
 */
#include "SSH/HostKeyQuestion.h"

#include "QuorLog/Log.h"
#include "SSH/SSHBackground.h"
#include "TrevantaKit/TransferError.h"

TrevantaKit::SFTPSession::HostKeyConfirmation
HostKeyQuestion::confirmation(std::shared_ptr<HostKeyQuestion> question, int limitSeconds,
                              std::function<void(const Prompt &)> show, QString askAgain) {
    // The returned function shares ownership of the question, so the question lives at least as
    // long as the session may still call it.
    return [question = std::move(question), limitSeconds, show = std::move(show),
            askAgain = std::move(askAgain)](const Prompt &prompt) {
        const bool trusted = question->ask(
            limitSeconds, [show, prompt] { SSHBackground::onMainThread([show, prompt] { show(prompt); }); });
        // A plain no is returned as false and left to the session to refuse. Only a missing answer
        // throws, so that the person reads that time ran out rather than that the key was refused.
        if (!trusted && question->question_.wentUnanswered()) {
            Log::shared().info(QStringLiteral("ssh"),
                               QStringLiteral("host key question about ") + prompt.host +
                                   QStringLiteral(" got no answer in ") + QString::number(limitSeconds) +
                                   QStringLiteral(" s; nothing trusted, nothing sent"));
            // Thrown where the session would throw its own refusal: the login ends the same way.
            throw TrevantaKit::TransferError::underlying(unansweredText(prompt, limitSeconds, askAgain));
        }
        return trusted;
    };
}

QString HostKeyQuestion::unansweredText(const Prompt &prompt, int limitSeconds, const QString &askAgain) {
    // Whole minutes are used from two minutes up: 120 gives "2 minutes", while 60 gives "60
    // seconds" and 150 gives "150 seconds", so no wait is rounded.
    const QString waited =
        limitSeconds >= 120 && limitSeconds % 60 == 0
            ? QString::number(limitSeconds / 60) + QStringLiteral(" minutes")
            : QString::number(limitSeconds) +
                  (limitSeconds == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
    return QStringLiteral("The question about the host key of ") + prompt.host + QStringLiteral(" waited ") +
           waited + QStringLiteral(" and no answer came, so nothing was trusted and no password was sent. ") +
           askAgain;
}

namespace {

// The file an OpenSSH server keeps a host key of this type in, by the names of its key types.
QString hostKeyFile(const QString &keyType) {
    // An unrecognized key type keeps this placeholder, so the command shown still has the right
    // shape for the reader to fill in. "ssh-ed25519" gives /etc/ssh/ssh_host_ed25519_key.pub.
    QString kind = QStringLiteral("<type>");
    if (keyType.contains(QLatin1String("ed25519")))
        kind = QStringLiteral("ed25519");
    else if (keyType.startsWith(QLatin1String("ecdsa")))
        kind = QStringLiteral("ecdsa");
    else if (keyType.contains(QLatin1String("rsa")))
        kind = QStringLiteral("rsa");
    return QStringLiteral("/etc/ssh/ssh_host_") + kind + QStringLiteral("_key.pub");
}

} // namespace

QString HostKeyQuestion::questionText(const QString &name, const Prompt &prompt, KeyOwner owner) {
    const Parts parts = questionParts(name, prompt, owner);
    // The warning about a changed key stands complete in the lead, with the other two parts empty;
    // joining them would leave blank lines at its end.
    if (parts.fingerprint.isEmpty())
        return parts.lead;
    return parts.lead + QLatin1Char('\n') + parts.fingerprint + QLatin1Char('\n') + parts.rest;
}

HostKeyQuestion::Parts HostKeyQuestion::questionParts(const QString &name, const Prompt &prompt,
                                                      KeyOwner owner) {
    // The key type matters only for the other computer, where it picks the file named in the
    // ssh-keygen command.
    const QString where =
        owner == KeyOwner::backupStation
            ? QStringLiteral("the Backup Station shows under “This computer’s SSH host keys” in the "
                             "Diagnostics tab of its full window (five quick clicks on the version line show "
                             "that tab)")
            : QStringLiteral("that computer has (there, ssh-keygen -l -f ") + hostKeyFile(prompt.keyType) +
                  QStringLiteral(
                      " prints it; if it runs Kestrune, its Diagnostics tab shows it too, under "
                      "“This computer’s SSH host keys” — five quick clicks on the version line of its "
                      "full window show that tab)");
    // Both texts fill their places with a single arg() call, which replaces them in one pass;
    // chained calls would also replace a "%2" that happened to stand in the name.
    if (prompt.changed)
        return {
            QStringLiteral("WARNING: %1 now shows another SSH host key than the one on record. That is "
                           "expected after its system was set up anew; otherwise another computer may be "
                           "answering to its name.\nCheck that the new fingerprint is the one %2 before you "
                           "replace the recorded key; until then every backup and send to it is refused.")
                .arg(name, where),
            QString(), QString()};
    return {
        QStringLiteral("%1 is new to this computer. Its SSH host key (%2) has the fingerprint")
            .arg(name, prompt.keyType),
        prompt.fingerprint,
        QStringLiteral("Check that this is the fingerprint %1 before you trust it; only then is the password "
                       "sent.")
            .arg(where)};
}

// A missing type leaves the fingerprint alone, without a leading space; a missing fingerprint
// hides the type too.
QString HostKeyQuestion::keyText(const QString &keyType, const QString &fingerprint) {
    if (fingerprint.isEmpty())
        return QStringLiteral("(can’t be read)");
    return keyType.isEmpty() ? fingerprint : keyType + QLatin1Char(' ') + fingerprint;
}

// ask(), answer() and abandon() go to the same question_, so an answer must be given to the very
// object whose ask() is waiting.
bool HostKeyQuestion::ask(int limitSeconds, const std::function<void()> &show) {
    return question_.ask(limitSeconds, show);
}

void HostKeyQuestion::answer(bool trust) {
    question_.answer(trust);
}

void HostKeyQuestion::abandon() {
    question_.abandon();
}
