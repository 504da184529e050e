// libfreerdp2 builds the method tables of its transport BIOs (the simple
// socket, the buffered socket and its TLS layer) on their first use, without
// a lock, and publishes each table before filling it in. Two connections
// making their first transport at once can therefore create a BIO from a
// table that has its write method but not yet its create and ctrl methods:
// the BIO gets no state, and its first write reads through a null pointer
// inside freerdp_connect. Building the tables once, on one thread, before
// any connect closes that window.
//
// Threads: makeFreeRdpBioTables() may be called from any thread, as often
// as wanted; the first call builds the tables while later ones wait for it,
// then return at once. Nothing it makes outlives the call but the tables,
// which libfreerdp2 keeps for the life of the process.
#pragma once

namespace rdp {

void makeFreeRdpBioTables();

} // namespace rdp
