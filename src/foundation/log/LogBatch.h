#pragma once

#include <string>
#include <vector>

// The body of one upload: {"appName":"<app>","<app>.log":["line",...]},
// compact, members in ascending key order, lines oldest first.
std::string makeLogBatchBody(const std::string& appName, const std::vector<std::string>& lines);
