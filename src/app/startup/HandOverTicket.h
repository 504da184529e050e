// A second start's proof that a connection to the running copy is of our own
// user, which needs no look into the kernel's socket tables: before it
// connects, the second start binds its end of the connection and makes an
// empty file named after that end's port in the folder of the start lock
// (start_folder: the data folder where only the user may write there, a
// folder of its own in it otherwise), and holds an exclusive lock (flock)
// on that file for as long as it lives; it removes the file when its
// exchange ends. Only our user can make a file in a folder no one else may
// write, and only a process that opened that file of mode 0600 can hold its
// lock, so the running copy that finds such a file for a connection's port,
// locked and made by our user a moment ago, serves that connection at once,
// however many rows the kernel's socket table holds. A start that dies
// before it removes its file (a SIGKILL, a crash, the out-of-memory killer)
// takes its lock with it: its file then admits no one, whoever binds the
// port it names afterwards, and the next start removes it as it makes its
// own: a ticket whose lock no one holds belongs to no live start. A start
// that comes to a ticket between its making and its locking removes it as
// well; its maker finds it gone once it holds the lock, and makes it again.
// The running copy removes the file as it looks: one file admits one
// connection. Nothing secret is written or sent, and
// the wire form of the hand-over stays as it was: a running copy that does
// not look for tickets asks the kernel as before.
//
// A ticket is held by the probe that made it, on its thread; redeem() is a
// free-standing check for the service thread. No shared state.
#pragma once

#include "app/files/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <string>

class HandOverTicket {
public:
    // The oldest ticket redeem() takes: the longest wait of a second start
    // for its greeting, with room. A start held up longer (stopped, say)
    // is asked about in the kernel instead.
    static constexpr std::chrono::seconds kLifetime{30};

    // Makes and locks the ticket of the connection whose local end is
    // 127.0.0.1:clientPort in the start folder of dataFolder, after removing
    // there the tickets of starts that are gone; made() is false when it
    // could not be (no folder only the user may write): the running copy
    // then asks the kernel about the connection.
    HandOverTicket(const std::string& dataFolder, uint16_t clientPort);
    // Removes the ticket and lets its lock go.
    ~HandOverTicket();
    HandOverTicket(const HandOverTicket&) = delete;
    HandOverTicket& operator=(const HandOverTicket&) = delete;

    bool made() const { return file.valid(); }

    // True when the start folder of dataFolder holds a ticket of this user
    // for the connection from 127.0.0.1:clientPort, made within kLifetime of
    // now and locked still by the start that made it; the ticket is removed
    // either way.
    static bool redeem(const std::string& dataFolder, uint16_t clientPort,
                       std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    // The ticket's name in its folder: this prefix and the port.
    static constexpr char kNamePrefix[] = ".handover-";
    static std::string fileName(uint16_t clientPort);

private:
    UniqueFd folder;
    std::string name;
    // Open and locked while the ticket counts.
    UniqueFd file;
};
