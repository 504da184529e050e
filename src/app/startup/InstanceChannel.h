// The facts the running copy and a second start share about their local
// hand-over channel: the greeting, the command prefix, the first port and the
// port file "ptdata" in the data folder. Free functions, any thread.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <string>

namespace instance_channel {

// A second start sends this followed by its first argument.
inline constexpr char kCommandPrefix[] = "newWindow#";
// The port a second start tries when the port file names none.
inline constexpr int kDefaultPort = 3874;
inline constexpr char kPortFileName[] = "ptdata";
// The most the running copy reads of one command.
inline constexpr std::size_t kMaxCommandBytes = 10240;
// A port file holds at most five digits; a little room for a line end or
// spaces an editor left. A larger one is damaged and is not read.
inline constexpr std::size_t kMaxPortFileBytes = 64;

// 127.0.0.1:port, where the service listens and a second start's end of
// the connection is bound.
sockaddr_in loopback(int port);

// The 23-character greeting of the build.
std::string greeting();
// The first port the running copy tries (the build setting, or its
// environment override); kDefaultPort when that is not a port number.
int firstPort();
// CAppSetting::getDataPath(): where the port file is.
std::string dataFolder();
// CAppSetting::getDataPath() + "/ptdata"
std::string portFilePath();

// The port a port file's text names: its leading decimal number (as atoi
// reads it); fallback when that is not within 1..65535.
int portFromText(const std::string& text, int fallback);
// The port named by the port file at path; fallback when the file is missing,
// empty or larger than kMaxPortFileBytes (then damaged: one WARN line, not
// read). Prints the value read.
int readPortFile(const std::string& path, int fallback);
// The port the port file at path names, as readPortFile reads it but
// printing nothing; 0 when it names none.
int portNamedByFile(const std::string& path);

} // namespace instance_channel
