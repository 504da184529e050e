/*
 * Lists a folder's names by reopening it through openat, so the DIR stream owns and closes a
 * descriptor of its own.
 */
#include "app/files/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace folder_entries {

void forEachName(int folder, const std::function<void(const char* name)>& visit)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) {
        return;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listed), ::closedir);
    if (!entries) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(entries.get())) {
        visit(entry->d_name);
    }
}

} // namespace folder_entries
