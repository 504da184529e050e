/*
 * Supplies the process logger's options from the build settings, with a console sink that writes
 * the text to stdout.
 */
#include "foundation/log/LogOptions.h"

#include "build_settings.h"

#include <cstdio>

LogOptions LogOptions::fromBuildSettings()
{
    LogOptions options;
    options.uploadUrl = QEV_SETTING(QEV_LOG_UPLOAD_URL);
    options.console = &LogOptions::writeToStdout;
    return options;
}

void LogOptions::writeToStdout(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}
