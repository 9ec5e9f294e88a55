#include "SSH/HostKeyQuestion.h"

#include "SSH/SSHBackground.h"

#include <chrono>

TrevantaKit::SFTPSession::HostKeyConfirmation
HostKeyQuestion::confirmation(std::shared_ptr<HostKeyQuestion> question, int limitSeconds,
                              std::function<void(const Prompt &)> show) {
    return [question = std::move(question), limitSeconds, show = std::move(show)](const Prompt &prompt) {
        return question->ask(
            limitSeconds, [show, prompt] { SSHBackground::onMainThread([show, prompt] { show(prompt); }); });
    };
}

namespace {

// The file an OpenSSH server keeps a host key of this type in, by the names of its key types.
QString hostKeyFile(const QString &keyType) {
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
    const QString where =
        owner == KeyOwner::backupStation
            ? QStringLiteral("the Backup Station shows under “This computer’s SSH host keys” in the "
                             "Diagnostics tab of its full window (five quick clicks on the version line show "
                             "that tab)")
            : QStringLiteral("the station shows for its own key (on that computer, ssh-keygen -l -f ") +
                  hostKeyFile(prompt.keyType) +
                  QStringLiteral(" prints it, and Kestrune shows it in its Diagnostics tab)");
    return QStringLiteral("%1 is new to this computer. Its SSH host key (%2) has the fingerprint\n%3\nCheck "
                          "that this is the fingerprint %4 before you trust it; only then is the password "
                          "sent.")
        .arg(name, prompt.keyType, prompt.fingerprint, where);
}

bool HostKeyQuestion::ask(int limitSeconds, const std::function<void()> &show) {
    {
        std::lock_guard guard(lock_);
        if (abandoned_)
            return false;
        answer_.reset();
    }
    show();
    std::unique_lock guard(lock_);
    answered_.wait_for(guard, std::chrono::seconds(limitSeconds),
                       [this] { return answer_.has_value() || abandoned_; });
    const bool trusted = !abandoned_ && answer_.value_or(false);
    answer_.reset();
    return trusted;
}

void HostKeyQuestion::answer(bool trust) {
    {
        std::lock_guard guard(lock_);
        answer_ = trust;
    }
    answered_.notify_all();
}

void HostKeyQuestion::abandon() {
    {
        std::lock_guard guard(lock_);
        abandoned_ = true;
    }
    answered_.notify_all();
}
