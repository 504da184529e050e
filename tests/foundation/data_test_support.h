#pragma once

// Helpers of the data-file, settings and file tests: a throw-away home
// folder, whole-file access, the openssl command line as an independent
// cipher, and re-running the test program as a new process.

#include "foundation/log/CommonLog.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <vector>

// The stores log through the process logger, whose upload threads start on
// first use. The program stops them at shut-down; a test program must too,
// or they run on into the libraries' clean-up at exit.
class StopLogUploadAtExit : public ::testing::Environment {
public:
    void TearDown() override { CommonLog::instance()->stopUpload(); }
};
inline ::testing::Environment* const kStopLogUploadAtExit =
    ::testing::AddGlobalTestEnvironment(new StopLogUploadAtExit);

// Points HOME at a fresh temporary folder while it lives, so nothing touches
// the real home folder.
class ScopedHome {
public:
    ScopedHome()
    {
        const char* old = std::getenv("HOME");
        hadHome = old != nullptr;
        if (old) {
            oldHome = old;
        }
        ::setenv("HOME", dir.path().toUtf8().constData(), 1);
        // Keep the logger's uploads (of ERROR lines) off the network.
        ::setenv("QEV_LOG_UPLOAD_URL", "http://127.0.0.1:9/log/upload", 0);
    }
    ~ScopedHome()
    {
        if (hadHome) {
            ::setenv("HOME", oldHome.c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    std::string path() const { return dir.path().toStdString(); }
    std::string dataFolder() const { return path() + "/.QevremoteDesk"; }
    std::string dataFiles() const { return dataFolder() + "/.datas"; }
    std::string dataFile(const std::string& name) const { return dataFiles() + "/" + name; }

private:
    QTemporaryDir dir;
    bool hadHome = false;
    std::string oldHome;
};

inline bool fileExists(const std::string& path)
{
    return QFile::exists(QString::fromStdString(path));
}

inline std::string readWhole(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::string();
    }
    return file.readAll().toStdString();
}

inline void writeWhole(const std::string& path, const std::string& bytes)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

inline std::string toHex(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toHex().toStdString();
}

// Runs `openssl enc -aes-128-cbc` with the key and IV (raw bytes) on the input.
// decrypt: Base64 in, plain text out; otherwise plain in, one Base64 line out.
inline std::string opensslAes(bool decrypt, const std::string& input, const std::string& key, const std::string& iv)
{
    QProcess openssl;
    QStringList args{"enc", "-aes-128-cbc",
                     "-a",  "-A",
                     "-K",  QString::fromStdString(toHex(key)),
                     "-iv", QString::fromStdString(toHex(iv))};
    if (decrypt) {
        args << "-d";
    }
    openssl.start("openssl", args);
    if (!openssl.waitForStarted(10000)) {
        return "<openssl did not start>";
    }
    openssl.write(input.data(), static_cast<qint64>(input.size()));
    openssl.closeWriteChannel();
    openssl.waitForFinished(10000);
    if (openssl.exitCode() != 0) {
        return "<openssl failed>";
    }
    return openssl.readAllStandardOutput().toStdString();
}

// Environment variable that turns a child-only test on in a re-run process.
inline constexpr char kChildModeVariable[] = "QEV_TEST_CHILD_MODE";

// Runs this test program again as a new process, with the given HOME, only
// the test matching filter and the child mode set; returns its standard output.
inline std::string runSelfAsNewProcess(const std::string& filter, const std::string& home, const std::string& mode)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home));
    env.insert(kChildModeVariable, QString::fromStdString(mode));
    child.setProcessEnvironment(env);
    const QString self = QFile::symLinkTarget("/proc/self/exe");
    child.start(self, {QString::fromStdString("--gtest_filter=" + filter)});
    if (!child.waitForFinished(60000) || child.exitCode() != 0) {
        return "<child failed: " + child.readAllStandardOutput().toStdString() + ">";
    }
    return child.readAllStandardOutput().toStdString();
}

// The child mode of this process ("" in a normal run).
inline std::string childMode()
{
    const char* mode = std::getenv(kChildModeVariable);
    return mode ? mode : "";
}

// The text after "<label>=" up to the end of its line in a child's output.
inline std::string valueAfter(const std::string& output, const std::string& label)
{
    const std::string marker = label + "=";
    const std::size_t at = output.find(marker);
    if (at == std::string::npos) {
        return std::string();
    }
    const std::size_t start = at + marker.size();
    return output.substr(start, output.find('\n', start) - start);
}
