// Frames a test pushes to every open connection of a peer, and its requests
// to close them all. Each connection follows the board with its own cursor,
// so it gets exactly what came after it opened.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "peers/platform_codec.h"

namespace peers {

class PeerConnection;

class PushBoard {
public:
    struct Cursor {
        uint64_t pushes = 0;
        uint64_t closes = 0;
    };

    void push(const Bytes& frame);
    void closeAll();
    // Where a connection opening now starts following the board.
    Cursor start() const;
    // The frames pushed since `cursor` last looked, moving it on; false once
    // closeAll() came after the cursor started.
    bool next(Cursor& cursor, std::vector<Bytes>& frames) const;

private:
    mutable std::mutex mutex_;
    uint64_t closes_ = 0;
    uint64_t serial_ = 0;
    std::vector<std::pair<uint64_t, Bytes>> log_;
};

// Serves one connection until `stop`, a closeAll(), the connection closing
// or a cut frame: sends what is pushed and hands each frame that arrives to
// `onFrame` (which may answer, or close the connection).
void servePushedAndArriving(PeerConnection& c, const PushBoard& board, PushBoard::Cursor cursor,
                            const std::atomic<bool>& stop, const std::function<void(const Bytes& body)>& onFrame);

} // namespace peers
