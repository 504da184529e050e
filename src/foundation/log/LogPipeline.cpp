#include "foundation/log/LogPipeline.h"

#include <utility>

LogPipeline::LogPipeline(LogOptions options, std::string appName)
    : options(std::move(options))
    , appName(std::move(appName))
{
}

LogPipeline::~LogPipeline()
{
    stop();
}

bool LogPipeline::enqueue(std::string)
{
    return false;
}

void LogPipeline::stop()
{
}
