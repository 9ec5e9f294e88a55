// glib names struct members "signals", which Qt defines as a keyword macro: gio comes first.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "Platform/GioMountOperation.h"

#include "Platform/GioShareMountService.h"
#include "Platform/MountLoginPrompt.h"
#include "Platform/ShareAddress.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <memory>

namespace {

// What the signal handlers and the completion share with the waiting loop; all on the mounting thread.
struct GioMountRun {
    MountLoginPrompt *prompt = nullptr;
    QString shareURL;
    int asked = 0;
    bool declined = false;
    // The name of the login the keyring keeps, which GVfs tries before it asks.
    std::optional<QString> storedUser;
    // What the person typed at the last question of this mount.
    std::optional<QString> lastUser;
    bool finished = false;
    GError *error = nullptr;
    // Time spent with the question in front of the person; it does not count against the limit.
    qint64 promptMs = 0;
};

QString gioText(const char *value) {
    return value ? QString::fromUtf8(value) : QString();
}

void onGioAskPassword(GMountOperation *operation, const char * /*message*/, const char *defaultUser,
                      const char *defaultDomain, GAskPasswordFlags flags, gpointer data) {
    auto *run = static_cast<GioMountRun *>(data);
    MountLoginQuestion question;
    question.shareURL = run->shareURL;
    // GVfs suggests the local account every time; the person's own last word, or the name kept for
    // the share, is the better start.
    if (run->lastUser)
        question.defaultUser = *run->lastUser;
    else if (run->storedUser && !run->storedUser->isEmpty())
        question.defaultUser = *run->storedUser;
    else
        question.defaultUser = gioText(defaultUser);
    question.defaultDomain = gioText(defaultDomain);
    question.needsUser = flags & G_ASK_PASSWORD_NEED_USERNAME;
    question.needsDomain = flags & G_ASK_PASSWORD_NEED_DOMAIN;
    question.needsPassword = flags & G_ASK_PASSWORD_NEED_PASSWORD;
    question.canRemember = flags & G_ASK_PASSWORD_SAVING_SUPPORTED;
    // GVfs asks again, in the same mount, only when the server refused what it was given.
    question.refused = run->asked > 0;
    // GVfs asks at first only when it has no login kept, or the kept one was refused.
    question.storedRefused = run->asked == 0 && run->storedUser.has_value();
    ++run->asked;

    QElapsedTimer reading;
    reading.start();
    const std::optional<MountLoginAnswer> answer = run->prompt->ask(question);
    run->promptMs += reading.elapsed();
    if (!answer) {
        run->declined = true;
        g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    if (question.needsUser) {
        run->lastUser = answer->user;
        g_mount_operation_set_username(operation, answer->user.toUtf8().constData());
    }
    if (question.needsDomain)
        g_mount_operation_set_domain(operation, answer->domain.toUtf8().constData());
    QByteArray password = answer->password.toUtf8();
    g_mount_operation_set_password(operation, password.constData());
    password.fill('\0');
    g_mount_operation_set_password_save(operation, answer->remember && question.canRemember
                                                       ? G_PASSWORD_SAVE_PERMANENTLY
                                                       : G_PASSWORD_SAVE_NEVER);
    g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
}

// SMB shares ask no questions; anything else asked is declined rather than answered blindly.
void onGioAskQuestion(GMountOperation *operation, const char *, const char **, gpointer) {
    g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
}

void onGioMounted(GObject *source, GAsyncResult *result, gpointer data) {
    auto *run = static_cast<GioMountRun *>(data);
    g_file_mount_enclosing_volume_finish(G_FILE(source), result, &run->error);
    run->finished = true;
}

// At most this many callbacks that were waiting run after a mount, each without waiting for more.
constexpr int kReleaseRounds = 64;

gboolean gioMountTick(gpointer) {
    return G_SOURCE_CONTINUE;
}

template <typename T> struct GioUnref {
    void operator()(T *object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GioPtr = std::unique_ptr<T, GioUnref<T>>;

MountError gioMountErrorOf(const GioMountRun &run) {
    using Kind = MountError::Kind;
    const QString message = run.error ? gioText(run.error->message) : QString();
    if (run.declined || (run.error && g_error_matches(run.error, G_IO_ERROR, G_IO_ERROR_FAILED_HANDLED))) {
        // The person gave up after the server had refused a login they typed: that is the reason.
        if (run.asked > 1)
            return {Kind::refused, message};
        // Asked at once although a login is kept: the kept one was refused.
        if (run.storedUser)
            return {Kind::storedRefused, message};
        return {Kind::cancelled, message};
    }
    if (run.error && g_error_matches(run.error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
        return {Kind::other,
                QStringLiteral("SMB shares can’t be mounted here (is gvfs-backends installed?)")};
    if (auto error = GioShareMountService::errorFromMessage(message.isEmpty() ? QStringLiteral("mount failed")
                                                                              : message))
        return *error;
    return {Kind::other, message};
}

} // namespace

MountResult GioMountOperation::mount(const QString &url, MountLoginPrompt &prompt,
                                     std::chrono::milliseconds limit,
                                     const std::optional<QString> &storedUser) {
    GioMountRun run;
    run.storedUser = storedUser;
    run.prompt = &prompt;
    run.shareURL = ShareAddress::withoutPassword(url);

    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    {
        GioPtr<GFile> file(g_file_new_for_uri(run.shareURL.toUtf8().constData()));
        GioPtr<GMountOperation> operation(g_mount_operation_new());
        GioPtr<GCancellable> cancellable(g_cancellable_new());
        g_signal_connect(operation.get(), "ask-password", G_CALLBACK(onGioAskPassword), &run);
        g_signal_connect(operation.get(), "ask-question", G_CALLBACK(onGioAskQuestion), &run);

        // A tick, so that the wait below looks at the clock even while nothing arrives.
        GSource *tick = g_timeout_source_new(100);
        g_source_set_callback(tick, gioMountTick, nullptr, nullptr);
        g_source_attach(tick, context);

        g_file_mount_enclosing_volume(file.get(), G_MOUNT_MOUNT_NONE, operation.get(), cancellable.get(),
                                      onGioMounted, &run);
        QElapsedTimer clock;
        clock.start();
        bool cancelled = false;
        qint64 cancelledAt = 0;
        // After a cancel the operation still reports; it gets a few seconds more, then is left behind.
        constexpr qint64 kAfterCancelMs = 5000;
        while (!run.finished) {
            g_main_context_iteration(context, TRUE);
            const qint64 spent = clock.elapsed() - run.promptMs;
            if (!cancelled && spent > limit.count()) {
                g_cancellable_cancel(cancellable.get());
                cancelled = true;
                cancelledAt = clock.elapsed();
            }
            if (cancelled && clock.elapsed() - cancelledAt > kAfterCancelMs)
                break;
        }
        g_signal_handlers_disconnect_by_data(operation.get(), &run);
        g_source_destroy(tick);
        g_source_unref(tick);

        MountResult result;
        if (!run.finished || cancelled) {
            result.error = MountError{MountError::Kind::unreachable, QStringLiteral("timed out")};
        } else if (run.error && !g_error_matches(run.error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
            result.error = gioMountErrorOf(run);
            result.error->declined = run.declined;
        } else {
            result.alreadyMounted = run.error != nullptr;
            char *path = g_file_get_path(file.get());
            result.mountPoint = gioText(path);
            g_free(path);
        }
        // GVfs's client made D-Bus proxies in this context (for the mount and for the path). Dropping
        // them hands the release of their signal subscriptions' data to this context as idle callbacks:
        // they run now, or never, and what they would free is lost once the context goes.
        cancellable.reset();
        operation.reset();
        file.reset();
        for (int round = 0; round < kReleaseRounds && g_main_context_iteration(context, FALSE); ++round) {
        }
        if (run.error)
            g_error_free(run.error);
        // A mount left behind reports to this context, which nobody runs any more, so never to `run`.
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return result;
    }
}
