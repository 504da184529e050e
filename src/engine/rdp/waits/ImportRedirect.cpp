/*
 * Finds the slot through which one loaded library calls an imported symbol, and overwrites it.
 * pointImportAt fills an ImportSlot with a library-name fragment and a symbol, and dl_iterate_phdr
 * passes it to findImportSlot for each loaded object. pointImportAt then reads back the slot
 * address and the RELRO range that findImportSlot recorded. It unprotects the slot's page when
 * that range covers it, stores the replacement, and protects the page again.
 */
#include "engine/rdp/waits/ImportRedirect.h"

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace rdp {
namespace {

#if defined(__x86_64__)
constexpr unsigned kJumpSlot = R_X86_64_JUMP_SLOT;
constexpr unsigned kGlobDat = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr unsigned kJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr unsigned kGlobDat = R_AARCH64_GLOB_DAT;
#else
// On other architectures no relocation type equals ~0u, so every entry is skipped and the result
// is NotFound.
constexpr unsigned kJumpSlot = ~0u;
constexpr unsigned kGlobDat = ~0u;
#endif

// Where the library keeps the address it calls for an imported function.
struct ImportSlot {
    const char* library = nullptr;
    const char* symbol = nullptr;
    void** slot = nullptr;
    // Both stay 0 when the library has no PT_GNU_RELRO segment. The range check in pointImportAt
    // then fails, because no slot ends at or below 0.
    uintptr_t relroStart = 0;
    uintptr_t relroEnd = 0;
};

int findImportSlot(struct dl_phdr_info* info, size_t, void* data)
{
    auto* found = static_cast<ImportSlot*>(data);
    // Returning 0 moves dl_iterate_phdr on to the next object. Every later return is 1 and stops
    // it, so only the first loaded object whose name contains the fragment is searched, whether or
    // not the symbol is found.
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, found->library)) {
        return 0;
    }
    const uintptr_t base = info->dlpi_addr;
    const ElfW(Dyn)* dynamic = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(base + ph.p_vaddr);
        }
        if (ph.p_type == PT_GNU_RELRO) {
            found->relroStart = base + ph.p_vaddr;
            found->relroEnd = base + ph.p_vaddr + ph.p_memsz;
        }
    }
    if (!dynamic) {
        return 1;
    }
    // The loader has relocated most of these in place; the rest are offsets.
    auto address = [base](ElfW(Addr) p) { return p < base ? base + p : p; };
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    uintptr_t tables[2] = {0, 0};
    size_t sizes[2] = {0, 0};
    bool pltIsRela = false;
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB:
            symbols = reinterpret_cast<const ElfW(Sym)*>(address(d->d_un.d_ptr));
            break;
        case DT_STRTAB:
            names = reinterpret_cast<const char*>(address(d->d_un.d_ptr));
            break;
        case DT_JMPREL:
            tables[0] = address(d->d_un.d_ptr);
            break;
        case DT_PLTRELSZ:
            sizes[0] = d->d_un.d_val;
            break;
        case DT_RELA:
            tables[1] = address(d->d_un.d_ptr);
            break;
        case DT_RELASZ:
            sizes[1] = d->d_un.d_val;
            break;
        case DT_PLTREL:
            pltIsRela = d->d_un.d_val == DT_RELA;
            break;
        default:
            break;
        }
    }
    // Only RELA tables are read, so a library whose PLT uses REL relocations gives NotFound.
    if (!symbols || !names || !pltIsRela) {
        return 1;
    }
    // Jump slots in the PLT table are searched first, then the GLOB_DAT entries in the RELA table.
    // The first matching symbol ends both loops.
    for (int t = 0; t < 2 && !found->slot; ++t) {
        const auto* r = reinterpret_cast<const ElfW(Rela)*>(tables[t]);
        for (size_t i = 0; r && i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
            const unsigned type = static_cast<unsigned>(ELF64_R_TYPE(r[i].r_info));
            if (type != kJumpSlot && type != kGlobDat) {
                continue;
            }
            if (std::strcmp(names + symbols[ELF64_R_SYM(r[i].r_info)].st_name, found->symbol) == 0) {
                found->slot = reinterpret_cast<void**>(base + r[i].r_offset);
                break;
            }
        }
    }
    return 1;
}

} // namespace

ImportRedirect pointImportAt(const char* library, const char* symbol, void* replacement)
{
    ImportSlot found;
    found.library = library;
    found.symbol = symbol;
    dl_iterate_phdr(findImportSlot, &found);
    if (!found.slot) {
        return ImportRedirect::NotFound;
    }
    const auto at = reinterpret_cast<uintptr_t>(found.slot);
    // A slot lying wholly between relroStart and relroEnd is on a page the loader made read-only
    // after relocation.
    const bool readOnly = at >= found.relroStart && at + sizeof(void*) <= found.relroEnd;
    const uintptr_t pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Rounds down to the page start. With 4096-byte pages, a slot at 0x...3ff8 gives the page
    // 0x...3000.
    void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
    if (readOnly && ::mprotect(page, pageSize, PROT_READ | PROT_WRITE) != 0) {
        return ImportRedirect::Unwritable;
    }
    // A release store of the whole pointer, so a concurrent call through the slot reads either the
    // old address or the new one.
    __atomic_store_n(found.slot, replacement, __ATOMIC_RELEASE);
    if (readOnly) {
        ::mprotect(page, pageSize, PROT_READ);
    }
    return ImportRedirect::Done;
}

} // namespace rdp
