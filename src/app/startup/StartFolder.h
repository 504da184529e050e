// The folder where a start leaves what only the user may make or replace:
// the start lock and the second starts' hand-over tickets. It is the data
// folder itself when that is the user's and no one else may write it;
// otherwise (a data folder made group-writable by the user or a umask of
// 002, which the program leaves as it is) it is a folder of its own in the
// data folder, kPrivateFolderName, made for the user and narrowed to 0700.
// Another user who may write the data folder can rename that folder away and
// put one of theirs in its place: a folder found there that is not the
// user's is refused. Every start and the running copy's service choose the
// same folder from the same facts, so a ticket is found where it was left.
//
// Free functions, any thread; the descriptor returned is the caller's.
#pragma once

#include "app/files/UniqueFd.h"

#include <string>

namespace start_folder {

// The folder of its own where others may write to the data folder.
inline constexpr char kPrivateFolderName[] = ".startlock.d";

enum class Use {
    // A start about to leave a file there: the private folder is made and
    // narrowed as needed; what stands in the way is logged at WARN.
    Make,
    // The service looking for a ticket: nothing is made, changed or logged
    // (another user's flood of connections must not become a flood of log
    // lines), and a private folder that others may write is refused.
    Find,
};

// The folder, opened; invalid when there is none only the user can write.
// path, when given, receives its path (for log lines).
UniqueFd open(const std::string& dataFolder, Use use, std::string* path = nullptr);

} // namespace start_folder
