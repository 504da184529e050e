/*
 * Checks the text a CommonLog prints for one call: the level names, the order and placeholders of
 * the line's fields, the cut at kLogBufferSize, and the helpers str_format, formatLocalTime and
 * curGetTickCount. PrintingLogger sends printed text to a CapturedConsole, and onlyLine hands each
 * test the single line without its line break.
 */
#include "foundation/log/LogFormat.h"
#include "log_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <regex>

namespace {

// A logger that prints everything and uploads nothing.
struct PrintingLogger {
    // Declared before logger so that it is built first, because the logger is given
    // console.sink(), which holds a pointer to this console.
    CapturedConsole console;
    // closedPortUrl names an address where nothing listens, so no test here can reach a real
    // collector.
    CommonLog logger{testLogOptions(peers::closedPortUrl(), console)};

    PrintingLogger()
    {
        logger.setConsoleLevel(TEST);
        logger.setUploadLevel(FATAL);
    }
    std::string onlyLine()
    {
        const auto printed = console.printed();
        EXPECT_EQ(printed.size(), 1u);
        // Returns empty when nothing was printed, so the checks below never read from an empty
        // vector.
        if (printed.empty()) {
            return std::string();
        }
        const std::string& text = printed.front();
        EXPECT_EQ(text.back(), '\n') << "a printed line ends with a line break";
        return text.substr(0, text.size() - 1);
    }
};

} // namespace

TEST(LogLevelName, NamesEveryLevelAndUnknownOtherwise)
{
    // 7 and -1 lie just outside the named levels, and both must read UNKNOWN.
    const struct {
        int level;
        const char* name;
    } cases[] = {
        {TEST, "TEST"},   {DEBUG, "DEBUG"}, {INFO, "INFO"}, {NOTICE, "NOTICE"}, {WARN, "WARN"},
        {ERROR, "ERROR"}, {FATAL, "FATAL"}, {7, "UNKNOWN"}, {-1, "UNKNOWN"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(CommonLog::toLogLevel(c.level), c.name) << c.level;
    }
}

TEST(LogLine, HasEightFieldsInOrder)
{
    PrintingLogger p;
    p.logger.setHost("Debian_GNU/Linux_12");
    p.logger.setDevice("0123456789abcdef0123456789abcdef");
    p.logger.log(ERROR, "CAppSetting", "read %d of %s", 3, "k_sdp");

    const std::string line = p.onlyLine();
    // Only the time field is matched by shape, since it changes each run; the seven fields after
    // the bracket are compared as exact text.
    const std::regex shape(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] (.*))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
    EXPECT_EQ(match[1].str(),
              "Debian_GNU/Linux_12 0123456789abcdef0123456789abcdef qev_assistent_for_mac CAppSetting - ERROR "
              "read 3 of k_sdp");
}

TEST(LogLine, StartsWithPlaceholderFields)
{
    PrintingLogger p;
    p.logger.log(INFO, "tag", "hello");
    const std::string line = p.onlyLine();
    // Without setHost and setDevice, those two fields print as "-".
    EXPECT_NE(line.find("] - - qev_assistent_for_mac tag - INFO hello"), std::string::npos) << line;
    EXPECT_EQ(p.logger.getAppName(), "qev_assistent_for_mac");
}

TEST(LogLine, IsCutToBufferSize)
{
    PrintingLogger p;
    const std::string longMessage(10000, 'x');
    p.logger.log(WARN, "tag", "%s", longMessage.c_str());
    // The 10000-character message is cut so that the whole line, fields included, is
    // kLogBufferSize - 1 characters once its line break is removed.
    EXPECT_EQ(p.onlyLine().size(), kLogBufferSize - 1);
}

TEST(LogLine, AppNameChangeReachesLaterLines)
{
    PrintingLogger p;
    p.logger.setAppName("other_app");
    p.logger.log(INFO, "tag", "x");
    EXPECT_NE(p.onlyLine().find(" other_app tag - INFO x"), std::string::npos);
    EXPECT_EQ(p.logger.getAppName(), "other_app");
}

TEST(StrFormat, CutsAtBufferSizeAndGivesEmptyTextOnEncodingError)
{
    char buffer[kLogBufferSize];
    const std::string big(7000, 'y');
    EXPECT_EQ(str_format(buffer, "%s", big.c_str()), kLogBufferSize - 1);
    EXPECT_EQ(std::string(buffer).size(), kLogBufferSize - 1);

    // In the C locale a wide character outside ASCII cannot be encoded.
    const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(str_format(buffer, "%ls", L"\u00e9"), 0u);
    EXPECT_STREQ(buffer, "");
    std::setlocale(LC_ALL, oldLocale.c_str());
}

TEST(LocalTimeField, WritesLocalTimeOrDash)
{
    const char* zoneBefore = std::getenv("TZ");
    // Copied because the getenv pointer may not survive the setenv calls below.
    const std::string saved = zoneBefore ? zoneBefore : "";
    auto fieldIn = [](const char* zone, std::time_t when) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        char field[kTimeFieldSize];
        formatLocalTime(when, field);
        return std::string(field);
    };

    EXPECT_EQ(fieldIn("UTC", 1709629622), "2024-03-05 09:07:02");
    // Tokyo is nine hours ahead of UTC, so the same instant reads 09:07:02 plus nine hours.
    EXPECT_EQ(fieldIn("Asia/Tokyo", 1709629622), "2024-03-05 18:07:02");
    // Far beyond any representable year: localtime cannot read it.
    EXPECT_EQ(fieldIn("UTC", LLONG_MAX), "-");

    if (zoneBefore) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(TickCount, IsTheSystemClockInWholeSeconds)
{
    const std::time_t before = std::time(nullptr);
    const std::int64_t ticks = curGetTickCount();
    const std::time_t after = std::time(nullptr);
    // time() may read a coarser copy of the same clock, a few ms behind.
    EXPECT_GE(ticks, static_cast<std::int64_t>(before));
    EXPECT_LE(ticks, static_cast<std::int64_t>(after) + 1);
    // Seconds, not milliseconds: well after 2020 and well before 2100.
    EXPECT_GT(ticks, 1577836800);
    EXPECT_LT(ticks, 4102444800);
}
