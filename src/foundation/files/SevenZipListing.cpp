/*
 * Lists 7z archive entries by walking them with SevenZipReader from the start on every call.
 * a7zList counts and traces the entries, while a7zFileNameByIndex reads forward until it reaches
 * the requested position. Folder names lose the trailing slash that libarchive adds, so both
 * functions report names as stored. Each call opens its own reader, so looking up n names reads
 * the archive n times.
 */
#include "foundation/files/SevenZipListing.h"

#include "foundation/files/SevenZipExtractor.h"
#include "foundation/files/SevenZipReader.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool isFolder(archive_entry* entry)
{
    return archive_entry_filetype(entry) == AE_IFDIR;
}

// The name as the archive stores it: libarchive adds a "/" to folders.
bool storedName(archive_entry* entry, std::string& name)
{
    const char* utf8 = archive_entry_pathname_utf8(entry);
    if (utf8 == nullptr) {
        return false;
    }
    name = utf8;
    // The size check keeps a name that is just "/" as it is instead of emptying it.
    if (isFolder(entry) && name.size() > 1 && name.back() == '/') {
        name.pop_back();
    }
    return true;
}

} // namespace

int a7zList(const char* archivePath, int* count)
{
    // *count is zeroed first so that it reads 0 on every failure path, including a read error
    // part-way through the walk.
    if (count != nullptr) {
        *count = 0;
    }
    if (archivePath == nullptr || count == nullptr) {
        return SevenZipResult::kDataError;
    }
    SevenZipReader reader(archivePath, "a7zList");
    int entries = 0;
    int code = SevenZipResult::kOk;
    archive_entry* entry = nullptr;
    std::string name;
    while (reader.nextEntry(entry, code)) {
        if (!storedName(entry, name)) {
            // An entry whose name cannot be given as UTF-8 is still counted, with a placeholder in
            // its trace line.
            name = "(name not valid text)";
        }
        std::printf("==a7zList== %d %s %s\n", entries, isFolder(entry) ? "folder" : "file", name.c_str());
        ++entries;
    }
    if (code != SevenZipResult::kOk) {
        std::printf("==a7zList== %s failed: %d\n", archivePath, code);
        std::fflush(stdout);
        return code;
    }
    std::printf("==a7zList== %s: %d entries\n", archivePath, entries);
    std::fflush(stdout);
    *count = entries;
    return SevenZipResult::kOk;
}

int a7zFileNameByIndex(const char* archivePath, int index, char* name, int* length, int* isFolderOut)
{
    constexpr int kFailure = 1;
    // A negative capacity is refused before it could be cast to a huge size_t.
    if (archivePath == nullptr || name == nullptr || length == nullptr || isFolderOut == nullptr || *length < 0) {
        return kFailure;
    }
    SevenZipReader reader(archivePath, "a7zFileNameByIndex");
    int code = SevenZipResult::kOk;
    archive_entry* entry = nullptr;
    for (int at = 0; reader.nextEntry(entry, code); ++at) {
        if (at != index) {
            continue;
        }
        std::string stored;
        if (!storedName(entry, stored)) {
            return kFailure;
        }
        const size_t size = stored.size();
        const size_t capacity = static_cast<size_t>(*length);
        // Example: a 10-byte name with capacity 4 copies 4 bytes and leaves *length at 4; with
        // capacity 16 all 10 bytes are copied and *length becomes 10.
        std::memcpy(name, stored.data(), size < capacity ? size : capacity);
        if (size <= capacity) {
            *length = static_cast<int>(size);
        }
        *isFolderOut = isFolder(entry) ? 1 : 0;
        return SevenZipResult::kOk;
    }
    // An index past the last entry returns 0 with every output untouched; a read error before the
    // index is reached returns 1.
    return code == SevenZipResult::kOk ? SevenZipResult::kOk : kFailure;
}
