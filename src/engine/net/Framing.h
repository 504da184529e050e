// Field writers and readers of platform frames. Every integer is
// little-endian; an IPv4 field carries the octets in dotted order. A frame is
// a u32 body length N followed by N bytes of body starting with a u16
// command.
//
// Both cursors know the end of their buffer: a writer never writes past it
// (it marks itself overflowed instead), and a reader never reads past the
// received frame (a number that does not lie wholly inside reads as 0 and a
// string takes only the bytes that remain).
#pragma once

#include <cstddef>
#include <cstdint>

struct FrameWriter {
    uint8_t* begin; // start of the frame (its length field)
    uint8_t* cur;
    uint8_t* end;
    bool overflow;
};

// A writer for a frame built in `buffer`, with its cursor just after the
// 4-byte length field.
FrameWriter frame_begin(uint8_t* buffer, size_t capacity);
// Stores N at offset 0 and returns the bytes to send (N + 4), or 0 when the
// fields did not fit.
size_t frame_end(FrameWriter& w);

void write_byte(FrameWriter& w, uint8_t value);
void write_short(FrameWriter& w, int value);
void write_int(FrameWriter& w, uint32_t value);
void write_int64(FrameWriter& w, int64_t value);
// An s field: the text's byte count as d, then its bytes.
void write_string(FrameWriter& w, const char* text);
void write_bytes(FrameWriter& w, const void* bytes, size_t length);
// A cN field: the first `width` bytes of the text, zero-padded.
void write_fixed_text(FrameWriter& w, const char* text, size_t width);
// Dotted IPv4 text as four octets; a text that is not a valid dotted IPv4
// address becomes 255.255.255.255.
void write_ipv4(FrameWriter& w, const char* dotted);

struct FrameReader {
    const uint8_t* cur;
    const uint8_t* end;
};

FrameReader frame_reader(const uint8_t* body, size_t length);
size_t frame_remaining(const FrameReader& r);

uint8_t read_byte(FrameReader& r);
// A w, sign-extended.
int read_short(FrameReader& r);
// A w used as a port or a count.
uint16_t read_ushort(FrameReader& r);
uint32_t read_int(FrameReader& r);
int64_t read_int64(FrameReader& r);
// Copies an s field into `dst` as terminated text (at most capacity - 1
// bytes) and returns the copied length; the cursor moves past the whole
// field, or to the frame's end when the field is cut short.
size_t read_string(FrameReader& r, char* dst, size_t capacity);
// Four octets as dotted text (dst of 16 bytes or more).
void read_ipv4(FrameReader& r, char* dst, size_t capacity);
