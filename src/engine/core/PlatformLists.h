// Singly linked lists that carry platform, cloud-centre and proxy entries,
// probe answers and discovery replies between the selection threads and the
// record. Each list is chained through its last field.
#pragma once

#include <stdint.h>

struct tagCLDPLTADDR_ {
    char name[32];
    char address[256]; // IPv4 text
    uint16_t port;
    tagCLDPLTADDR_* next;
};

struct tagCLDPLTCONN_ {
    tagCLDPLTADDR_* entry; // the probed entry (not owned)
    uint32_t flags;
    uint32_t second; // carried in the answer, not used
    char gatewayIp[16];
    uint16_t gatewayPort;
    char group[128];
    uint16_t csPort;
    uint32_t elapsedMs;
    tagCLDPLTCONN_* next;
};

struct tagDYNPLTREP_ {
    tagCLDPLTADDR_* entries; // owned
    int64_t weight;
    uint16_t wanted;
    tagDYNPLTREP_* next;
};

// Name of the one platform entry the application gives a record.
inline constexpr const char kDynamicEntryName[] = "Dyn00-00-00-00-00-00";

// A new entry with the name, the address (cut to 255 bytes) and the port;
// null when out of memory.
tagCLDPLTADDR_* newPlatformEntry(const char* name, const char* address, uint16_t port);
// Appends at the tail; `*head` may be null.
void appendPlatformEntry(tagCLDPLTADDR_** head, tagCLDPLTADDR_* entry);
void freePlatformEntries(tagCLDPLTADDR_* head);
int countPlatformEntries(const tagCLDPLTADDR_* head);
void freeProbeAnswers(tagCLDPLTCONN_* head);
// Frees the replies together with their entry lists.
void freeDiscoveryReplies(tagDYNPLTREP_* head);
