/*
 * PushBoard logs every pushed frame with a rising serial and counts closeAll calls, all under one
 * mutex. A Cursor holds the serial and close count it last saw, so next() gives a connection only
 * frames with higher serials. next() returns false once the close count has moved.
 * servePushedAndArriving alternates between sending new pushes and reading one client frame when
 * data is waiting.
 */
#include "peers/push_board.h"

#include "peers/fake_platform_support.h"
#include "peers/platform_listener.h"

namespace peers {

void PushBoard::push(const Bytes& frame)
{
    std::lock_guard<std::mutex> lock(mutex_);
    log_.emplace_back(++serial_, frame);
}

void PushBoard::closeAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the count rises; the log keeps every frame, and each cursor notices the change on its
    // next call.
    ++closes_;
}

PushBoard::Cursor PushBoard::start() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Cursor{serial_, closes_};
}

bool PushBoard::next(Cursor& cursor, std::vector<Bytes>& frames) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (closes_ != cursor.closes) {
        return false;
    }
    for (const auto& [serial, frame] : log_) {
        // The whole log is scanned on every call, so earlier frames are skipped by serial rather
        // than removed.
        if (serial > cursor.pushes) {
            frames.push_back(frame);
        }
    }
    cursor.pushes = serial_;
    return true;
}

void servePushedAndArriving(PeerConnection& c, const PushBoard& board, PushBoard::Cursor cursor,
                            const std::atomic<bool>& stop, const std::function<void(const Bytes& body)>& onFrame)
{
    while (!stop && c.fd() >= 0) {
        std::vector<Bytes> toSend;
        if (!board.next(cursor, toSend)) {
            return;
        }
        for (const Bytes& frame : toSend) {
            c.send(frame);
        }
        if (!clientReadable(c, 10)) {
            continue;
        }
        Bytes body;
        // A frame begun but not finished within 2000 ms ends serving, as does the client closing.
        if (!c.readFrame(body, 2000)) {
            return;
        }
        onFrame(body);
    }
}

} // namespace peers
