/*
 * Defines the sink interface's virtual destructor in one translation unit.
 */
#include "QuorLog/LogSink.h"

LogSink::~LogSink() = default;
