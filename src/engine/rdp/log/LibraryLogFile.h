// Where WinPR's file log appender (WLOG_APPENDER=FILE) writes: the folder
// from WLOG_SAVE_PATH and the name qev_cloud_app_<WLOG_CURRENT_DATE or pid>.log,
// unless WinPR's own WLOG_FILEAPPENDER_OUTPUT_FILE_PATH / _NAME say otherwise.
#pragma once

#include <string>

namespace rdp {

struct LibraryLogFile {
    std::string folder;
    std::string name;
};

// The folder and name chosen from the environment as it is now. Values of
// 260 characters or more are ignored (the defaults apply).
LibraryLogFile libraryLogFileFromEnvironment();

// Applies it to WinPR before the first log line: sets WinPR's variables when
// they are unset and creates the folder with mode 0700 (WinPR would make a
// folder it creates world-writable). Call early, before any WLog use: WinPR
// reads the variables once, when it makes its root logger.
void configureLibraryLogFile();

} // namespace rdp
