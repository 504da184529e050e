/*
 * Builds, extends, counts and frees the singly linked platform lists. Every entry is allocated
 * with new, so only these free functions may release it. A discovery reply owns its entry list,
 * while a probe answer leaves its probed entry to the list that owns it.
 */
#include "engine/core/PlatformLists.h"

#include <new>

#include "engine/core/RecordText.h"

tagCLDPLTADDR_* newPlatformEntry(const char* name, const char* address, uint16_t port)
{
    // Value-initialised, so next is null and both texts are zeroed before they are copied.
    auto* entry = new (std::nothrow) tagCLDPLTADDR_{};
    if (!entry) {
        return nullptr;
    }
    copyText(entry->name, name);
    copyText(entry->address, address);
    entry->port = port;
    return entry;
}

// Walks to the tail through the next pointers, so each append costs the length of the list. The
// entry's own next is kept, so a chain passed in is appended whole.
void appendPlatformEntry(tagCLDPLTADDR_** head, tagCLDPLTADDR_* entry)
{
    while (*head) {
        head = &(*head)->next;
    }
    *head = entry;
}

void freePlatformEntries(tagCLDPLTADDR_* head)
{
    while (head) {
        tagCLDPLTADDR_* next = head->next;
        delete head;
        head = next;
    }
}

int countPlatformEntries(const tagCLDPLTADDR_* head)
{
    int count = 0;
    for (; head; head = head->next) {
        ++count;
    }
    return count;
}

void freeProbeAnswers(tagCLDPLTCONN_* head)
{
    while (head) {
        tagCLDPLTCONN_* next = head->next;
        // Only the answer node is deleted; the entry it points to is freed with its own list.
        delete head;
        head = next;
    }
}

void freeDiscoveryReplies(tagDYNPLTREP_* head)
{
    while (head) {
        tagDYNPLTREP_* next = head->next;
        freePlatformEntries(head->entries);
        delete head;
        head = next;
    }
}
