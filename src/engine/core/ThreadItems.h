// The record's table of named thread handles, guarded by GLock.
#pragma once

#include "engine/core/RdpClientObject.h"

void threaditm_reset(RdpClientObject* record);
// 0 stored; 1 the table is full.
int threaditm_add(RdpClientObject* record, void* handle, const char* name);
// 0 removed; 1 no slot holds the handle.
int threaditm_del(RdpClientObject* record, void* handle);
int threaditm_cnt(RdpClientObject* record);
void threaditm_print(RdpClientObject* record);
void threaditm_terminate(RdpClientObject* record);
