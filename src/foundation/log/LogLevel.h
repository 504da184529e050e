#pragma once

// Severity of a log line. The numbers are stored by the service's log-level
// answer and compared against the console and upload levels, so they are fixed.
enum LogLevel {
    TEST = 0,
    DEBUG = 1,
    INFO = 2,
    NOTICE = 3,
    WARN = 4,
    ERROR = 5,
    FATAL = 6,
};
