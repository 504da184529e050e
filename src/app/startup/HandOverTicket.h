// A second start's proof that a connection to the running copy is of our own
// user, which needs no look into the kernel's socket tables: before it
// connects, the second start binds its end of the connection and makes an
// empty file in the data folder named after that end's port; it removes the
// file when its exchange ends. Only our user can make a file in a folder of
// ours that no one else may write, so the running copy that finds such a
// file for a connection's port, made by our user a moment ago, serves that
// connection at once, however many rows the kernel's socket table holds. It
// removes the file as it does: one file admits one connection. Nothing
// secret is written or sent, and the wire form of the hand-over stays as it
// was: a running copy that does not look for tickets asks the kernel as
// before.
//
// A ticket is held by the probe that made it, on its thread; redeem() is a
// free-standing check for the service thread. No shared state.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class HandOverTicket {
public:
    // The oldest ticket redeem() takes: the longest wait of a second start
    // for its greeting, with room. An older one is left by a start that
    // ended without removing it, and proves nothing.
    static constexpr std::chrono::seconds kLifetime{30};

    // Makes the ticket of the connection whose local end is
    // 127.0.0.1:clientPort in folder; made() is false when it could not be
    // (the folder is missing or others may write it): the running copy then
    // asks the kernel about the connection.
    HandOverTicket(const std::string& folder, uint16_t clientPort);
    // Removes the ticket.
    ~HandOverTicket();
    HandOverTicket(const HandOverTicket&) = delete;
    HandOverTicket& operator=(const HandOverTicket&) = delete;

    bool made() const { return isMade; }

    // True when folder, a folder of this user that no one else may write,
    // holds a ticket of this user for the connection from 127.0.0.1:clientPort
    // made within kLifetime of now; the ticket is removed either way.
    static bool redeem(const std::string& folder, uint16_t clientPort,
                       std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    // The ticket's name in its folder: this prefix and the port.
    static constexpr char kNamePrefix[] = ".handover-";
    static std::string fileName(uint16_t clientPort);

private:
    std::string folder;
    std::string name;
    bool isMade = false;
};
