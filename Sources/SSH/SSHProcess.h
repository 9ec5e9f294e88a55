#pragma once

#include <memory>

class ProcessRunner;

// The process runner through which ssh, rsync and ssh-keygen are started. The application installs
// the platform's at start-up; until then (and in code that never installs one) a QProcess-based
// runner answers.
namespace SSHProcess {

void setRunner(std::shared_ptr<ProcessRunner> runner);
std::shared_ptr<ProcessRunner> runner();

} // namespace SSHProcess
