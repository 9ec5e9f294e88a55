#pragma once

#include "Platform/HostNames.h"

// This machine's names: the pretty host name from /etc/machine-info (what hostnamectl sets) as
// the computer name, else the kernel host name; the short kernel host name as the local name.
class LinuxHostNames : public HostNames {
public:
    explicit LinuxHostNames(QString machineInfoPath = QStringLiteral("/etc/machine-info"));

    std::optional<QString> computerName() const override;
    std::optional<QString> localHostName() const override;
    QList<QHostAddress> localAddresses() const override;

    // The PRETTY_HOSTNAME of a machine-info file, unquoted; none when absent or empty.
    static std::optional<QString> prettyHostName(const QString &machineInfoPath);
    // gethostname(); none when empty.
    static std::optional<QString> kernelHostName();

private:
    QString machineInfoPath_;
};
