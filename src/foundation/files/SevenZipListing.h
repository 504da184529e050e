#pragma once

// Listing a 7z archive without extracting it, over the reader the
// extraction uses (SevenZipReader): a damaged, truncated or foreign file
// gives the same failure as to the extraction, never a crash or a read past
// its bytes. Any thread; each call stands alone.

// Counts the archive's entries (files, folders and links, in archive order)
// into *count and prints one trace line per entry and one with the count to
// standard output. Returns 0 or a SevenZipResult code (then *count is 0).
int a7zList(const char* archivePath, int* count);

// Copies the UTF-8 name of the entry at `index` (counting from 0) into
// `name` without a terminator, cut to *length bytes (the buffer's capacity
// on the way in); when the whole name fits, *length becomes its length.
// *isFolder is 1 for a folder entry, else 0. Returns 0 on success and also
// for an index past the last entry (nothing copied, nothing changed); 1 on
// any failure (the archive cannot be read, or bad arguments).
int a7zFileNameByIndex(const char* archivePath, int index, char* name, int* length, int* isFolder);
