// Pointing one shared library's import of a function at another function:
// the library's calls of it then reach the replacement, while every other
// caller in the process keeps the original. The address the library calls
// sits in its global offset table (a jump slot, or a GOT entry for a call
// through a pointer); the loader has filled it, and this overwrites it,
// making a read-only (RELRO) page writable for the moment of the store.
//
// Knows the x86-64 and AArch64 relocations, and a library that the loader
// mapped (dl_iterate_phdr): a library linked statically into the program,
// or one of another architecture, gives NotFound.
//
// Threads: any thread; the store is atomic, so a call of the library that
// runs meanwhile reaches the original or the replacement. Redirect a given
// import from one place only (the engine's wait routes, once).
#pragma once

namespace rdp {

enum class ImportRedirect {
    Done,
    NotFound,   // no such library loaded, or it imports no such symbol
    Unwritable, // its slot's page could not be made writable
};

// Points the import of `symbol` by the loaded library whose file name
// contains `library` at `replacement`.
ImportRedirect pointImportAt(const char* library, const char* symbol, void* replacement);

} // namespace rdp
