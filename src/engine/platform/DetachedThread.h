// Starting an engine thread that nobody joins. False when the system could
// not create it (the caller then counts the work as failed).
#pragma once

#include <functional>

bool start_detached(std::function<void()> body);
