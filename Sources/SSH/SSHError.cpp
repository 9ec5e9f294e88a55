/*
 * Carries the SSH sources' own errors and turns a caught exception of any type into text.
 */
#include "SSH/SSHError.h"

#include "SSH/SSHKey.h"
#include "TrevantaKit/TransferError.h"

#include <algorithm>
#include <cmath>

SSHError::SSHError(const QString &description) : description_(description), utf8_(description.toUtf8()) {}

SSHError SSHError::stationStoppedAnswering(double seconds) {
    // NaN and infinity give 0, and the clamp keeps llround in range: -3 gives 0, 2.5 gives 3.
    const qint64 whole = std::isfinite(seconds) ? qint64(std::llround(std::clamp(seconds, 0.0, 1e9))) : 0;
    return SSHError(QStringLiteral("the station stopped answering (%1 s)").arg(whole));
}

QString SSHError::describe(const std::exception_ptr &error) {
    if (!error)
        return QString();
    // The specific types come before std::exception, which would otherwise catch them and give
    // only what().
    try {
        std::rethrow_exception(error);
    } catch (const TrevantaKit::TransferError &e) {
        return e.errorDescription();
    } catch (const SSHKey::KeyError &e) {
        return e.errorDescription();
    } catch (const SSHError &e) {
        return e.errorDescription();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
