/*
 * One process-wide TransportLimits behind a mutex; current returns a copy, so each transfer keeps
 * the limits it started with.
 */
#include "service/net/TransportLimits.h"

#include <mutex>

namespace {
std::mutex limitsMutex;
TransportLimits limits;
} // namespace

TransportLimits TransportLimits::current()
{
    std::lock_guard<std::mutex> lock(limitsMutex);
    return limits;
}

void TransportLimits::set(const TransportLimits& newLimits)
{
    std::lock_guard<std::mutex> lock(limitsMutex);
    limits = newLimits;
}
