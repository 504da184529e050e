// The names in a folder held open, for the sweeps that remove what ended
// starts left there. The listing reads through a descriptor of its own, so
// the caller's stays where it was and goes on serving its *at() calls.
//
// A free function, any thread; the folder's descriptor stays the caller's.
#pragma once

#include <functional>

namespace folder_entries {

// Calls visit with each name the folder lists ("." and ".." included); does
// nothing when the folder cannot be listed.
void forEachName(int folder, const std::function<void(const char* name)>& visit);

} // namespace folder_entries
