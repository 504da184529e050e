#pragma once

// A network namespace of a test's own: loopback only, so that nothing else
// the machine runs shows in its socket table or takes its ports. Making one
// needs root. A test that makes one runs itself again, alone, in a child
// process (runAloneInOwnNamespace), whose namespaces the other tests of its
// program never share; the child sees insideOwnNamespace() and makes it.
//
// Call from the test's own (main) thread: a namespace is the calling
// thread's, and the threads and processes the test starts after it inherit
// it; the kernel's tables under /proc/net are those of the main thread's.

#include <chrono>
#include <cstdint>
#include <string>

// True in the child that runAloneInOwnNamespace started.
bool insideOwnNamespace();

// Moves the calling thread into a new network namespace: the loopback up,
// connections that never reuse the ports of TIME_WAIT rows and have most of
// the ports to choose from, the rows kept whatever their number. A fatal
// test failure when any of it cannot be done. Called again, it leaves the
// namespace before for a new one: its connections and rows stay behind.
void enterOwnNamespace();

// In the namespace entered: the kernel chooses the ports of connections
// (and of a bind to port 0) only from low..high, so that a test fills
// every one of them with a few rows.
void narrowLocalPortRange(int low, int high);

// Short connections to the listener on 127.0.0.1:port that the client
// closes first, each leaving a TIME_WAIT row for a minute, until connect
// finds no port of the range left: at most `ports` rows, fewer where ports
// of the range are held already (ends bound to a port the kernel chose keep
// it while their TIME_WAIT rows last, and connect passes a bound port over).
// False (a test failure) when the range was not full after that many.
bool fillLocalPortRange(int listener, uint16_t port, int ports);

// Runs the test named testName again, alone, in a child process that sees
// insideOwnNamespace(); what the child printed is printed here, and its
// failure is this test's. A child still running after bound is ended and
// fails the test with what it printed: within ctest's two minutes for a
// case, a hang shows where it was rather than a timeout that shows nothing.
constexpr std::chrono::seconds kAloneInOwnNamespaceBound{105};
void runAloneInOwnNamespace(const std::string& testName, std::chrono::seconds bound = kAloneInOwnNamespaceBound);
