// The archive part of FileUtils; the plain file helpers are in FileUtils.cpp.
#include "foundation/files/FileUtils.h"

#include "foundation/files/SevenZipExtractor.h"
#include "foundation/log/CommonLog.h"

int FileUtils::unCompress7zFileStd(const std::string& archivePath, const std::string& outputFolder)
{
    // A folder that cannot be made shows up as the extractor's output failure.
    mkPathIfNotExist(outputFolder);
    const int result = a7zUncompress(archivePath.c_str(), outputFolder.c_str());
    if (result != SevenZipResult::kOk) {
        CommonLog::instance()->log(ERROR, "unCompress7zFile", "unCompress7zFile fail : %d %s", result,
                                   archivePath.c_str());
    }
    return result;
}

int FileUtils::unCompress7zFile(const QString& archivePath, const QString& outputFolder)
{
    return unCompress7zFileStd(archivePath.toStdString(), outputFolder.toStdString());
}

int FileUtils::unCompress7zFile(const QString& archivePath)
{
    return unCompress7zFile(archivePath, archivePath.left(archivePath.size() - 3));
}
