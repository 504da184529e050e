#include "engine/rdp/log/LibraryLogFile.h"

#include <winpr/path.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/core/EngineModules.h"
#include "engine/rdp/PrivateFolder.h"
#include "engine/rdp/log/LibraryLoggers.h"

namespace rdp {
namespace {

constexpr size_t kMaxValue = 259;

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || std::strlen(value) > kMaxValue) {
        return {};
    }
    return value;
}

std::string defaultFolder()
{
    char* temp = GetKnownSubPath(KNOWN_PATH_TEMP, "wlog");
    std::string folder = temp ? temp : "/tmp/wlog";
    std::free(temp);
    return folder;
}

} // namespace

LibraryLogFile libraryLogFileFromEnvironment()
{
    LibraryLogFile file;
    file.folder = environmentValue("WLOG_FILEAPPENDER_OUTPUT_FILE_PATH");
    if (file.folder.empty()) {
        file.folder = environmentValue("WLOG_SAVE_PATH");
    }
    if (file.folder.empty()) {
        file.folder = defaultFolder();
    }
    file.name = environmentValue("WLOG_FILEAPPENDER_OUTPUT_FILE_NAME");
    if (file.name.empty()) {
        const std::string date = environmentValue("WLOG_CURRENT_DATE");
        file.name = "qev_cloud_app_" + (date.empty() ? std::to_string(::getpid()) : date) + ".log";
    }
    return file;
}

void configureLibraryLogFile()
{
    const LibraryLogFile file = libraryLogFileFromEnvironment();
    setenv("WLOG_FILEAPPENDER_OUTPUT_FILE_PATH", file.folder.c_str(), 0);
    setenv("WLOG_FILEAPPENDER_OUTPUT_FILE_NAME", file.name.c_str(), 0);
    if (!winpr_PathFileExists(file.folder.c_str())) {
        ensurePrivateFolder(file.folder);
    }
    // The environment is all WinPR needs: its file appender takes folder and
    // name from it when the root logger is made. They are not configured on
    // the appender a second time: WinPR 2.11 overwrites the copies it holds
    // without freeing them.
}

} // namespace rdp

void configureRdpLogFileOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        rdp::configureLibraryLogFile();
        rdp::registerLibraryLoggers();
    });
}
