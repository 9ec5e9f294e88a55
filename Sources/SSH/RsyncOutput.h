#pragma once

#include <QString>
#include <QStringList>

// Reading what rsync wrote on its error output: the collection's transfer, its confirmation and its
// comparison before deleting all ask the same questions of it.
namespace RsyncOutput {
// rsync's exits for a transfer that went through but left some files behind (23: some files could not
// be copied; 24: some vanished on the way): the errors of those files, not of the source.
bool isPartialTransfer(int status);
// The output's lines, the empty ones left out.
QStringList lines(const QString &text);
// rsync's own line about the file, when it wrote one; an empty text otherwise.
QString reasonFor(const QStringList &errorLines, const QString &rel);
QString firstNonEmptyLine(const QString &text);
QString lastNonEmptyLine(const QString &text);
} // namespace RsyncOutput
