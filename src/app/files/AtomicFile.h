// Whole-file replacement that a reader never sees half done: the data goes to
// a temporary file beside the target, is flushed to disk and renamed over the
// target. Free functions, no state, any thread.
#pragma once

#include <sys/types.h>

#include <string>

namespace atomic_file {

// Creates the folder with its missing parents (new folders get mode
// folderMode). False with an ERROR line when that fails.
bool makeFolder(const std::string& folder, mode_t folderMode = 0755);
// As makeFolder, and narrows an existing folder to owner-only access (0700).
bool makePrivateFolder(const std::string& folder);

// Replaces folder/name with data, the new file having mode fileMode. On any
// failure (logged at ERROR) the old file stays as it was and no temporary
// file is left behind.
bool write(const std::string& folder, const std::string& name, const std::string& data, mode_t fileMode = 0644);

} // namespace atomic_file
