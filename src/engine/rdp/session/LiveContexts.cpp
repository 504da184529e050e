/*
 * Tracks live context pointers in one process-wide set. Marking a context live or gone takes the
 * mutex exclusively, while withLiveContext holds it shared across use. markContextGone therefore
 * waits for any running use to finish.
 */
#include "engine/rdp/session/LiveContexts.h"

#include <mutex>
#include <set>
#include <shared_mutex>

namespace rdp {
namespace {

std::shared_mutex g_liveMutex;
std::set<const rdpContext*>& live()
{
    // The set is created with new and never deleted.
    static auto* contexts = new std::set<const rdpContext*>();
    return *contexts;
}

} // namespace

void markContextLive(rdpContext* context)
{
    std::unique_lock<std::shared_mutex> lock(g_liveMutex);
    live().insert(context);
}

void markContextGone(rdpContext* context)
{
    std::unique_lock<std::shared_mutex> lock(g_liveMutex);
    live().erase(context);
}

bool withLiveContext(rdpContext* context, const std::function<bool(rdpContext*)>& use)
{
    if (!context) {
        return false;
    }
    std::shared_lock<std::shared_mutex> lock(g_liveMutex);
    if (live().count(context) == 0) {
        return false;
    }
    return use(context);
}

} // namespace rdp
