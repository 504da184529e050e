// Reading one frame of the agent connection into a growing buffer. Frames up
// to 5 MiB (length field included) are kept; longer ones are read to their
// end and dropped; a length that reads as negative is no frame at all and
// fails the read, since the stream can no longer be followed.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint64_t kMaxAgentFrame = 5242880;

enum AgentFrameRead {
    AGENT_FRAME_READ = 0,    // in the buffer: N at offset 0, the body from 4
    AGENT_FRAME_SKIPPED = 1, // too long, or no command (N < 2): read and dropped
    AGENT_FRAME_FAILED = 2,  // closed, receive error, garbage length or no memory
};

struct AgentReceiveBuffer {
    uint8_t* bytes; // malloc'ed, grown with realloc
    int32_t capacity;
};

AgentFrameRead read_agent_frame(int fd, AgentReceiveBuffer& buffer, uint32_t* bodyLength);
