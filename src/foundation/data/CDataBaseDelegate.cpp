/*
 * Supplies the database layer with AES-CBC transforms, passing decode on every read and encode on
 * every write to the member delegate. All files live in a data folder under the home path. The key
 * and IV are rebuilt from build-setting materials by rearranging characters, and this happens
 * again on each encode or decode.
 */
#include "foundation/data/CDataBaseDelegate.h"

#include "build_settings.h"
#include "foundation/files/FileUtils.h"
#include "foundation/strings/NavStringUtils.h"

namespace {

std::string dataFilesRelativeFolder()
{
    // The result is "/" + data folder + "/" + files folder, relative to the home path.
    return std::string("/") + kDataFolderName + "/" + kDataFilesFolderName;
}

} // namespace

CDataBaseDelegate::CDataBaseDelegate()
    : keyMaterial(build_settings::QEV_STORAGE_KEY_MATERIAL), ivMaterial(build_settings::QEV_STORAGE_IV_MATERIAL)
{}

bool CDataBaseDelegate::useDataBase(const std::string& fileName, bool flag)
{
    return delegate.useDataBaseStd(fileName, flag, dataFilesRelativeFolder());
}

bool CDataBaseDelegate::createDataBaseIfNoExist(const std::string& fileName)
{
    return delegate.createDataBaseIfNoExistStd(fileName, dataFilesRelativeFolder());
}

std::map<std::string, JsonValue> CDataBaseDelegate::getFirst()
{
    // The first record is read through decode, so the enciphered file is turned back into text
    // before it is parsed.
    return delegate.getFirstStd([this](const char* text) { return decode(text); });
}

bool CDataBaseDelegate::openAndReadAll()
{
    return delegate.openAndReadAllStd([this](const char* text) { return decode(text); });
}

void CDataBaseDelegate::addDatasNoSave(const std::map<std::string, JsonValue>& record)
{
    // Read with the decoding transform, not the identity: an enciphered file
    // read as plain text is no JSON and would be deleted.
    delegate.addDatasNoSaveStd(record, [this](const char* text) { return decode(text); });
}

bool CDataBaseDelegate::reSave(const std::vector<std::map<std::string, JsonValue>>& records)
{
    // Every record is enciphered with encode before it is written.
    return delegate.reSaveStd(records, [this](const char* text) { return encode(text); });
}

bool CDataBaseDelegate::reSaveOneData(const std::map<std::string, JsonValue>& record)
{
    return delegate.reSaveOneDataStd(record, [this](const char* text) { return encode(text); });
}

std::string CDataBaseDelegate::getDecodeKey() const
{
    return deriveKey(keyMaterial);
}

std::string CDataBaseDelegate::getDecodeIvi() const
{
    return deriveIv(ivMaterial);
}

std::string CDataBaseDelegate::deriveKey(const std::string& material)
{
    // The material is reversed, then index 7 and 8 are cut (size above 8), then index 9 (size
    // still above 9). For example, "abcdefghijkl" reverses to "lkjihgfedcba", becomes "lkjihgfcba"
    // after the first cut, and "lkjihgfcb" after the second.
    std::string key(material.rbegin(), material.rend());
    if (key.size() > 8) {
        key.erase(7, 2);
    }
    if (key.size() > 9) {
        key.erase(9, 1);
    }
    return key;
}

std::string CDataBaseDelegate::deriveIv(const std::string& material)
{
    // The IV is the material reversed, with nothing removed.
    return std::string(material.rbegin(), material.rend());
}

std::string CDataBaseDelegate::dataFilesFolder()
{
    return FileUtils::getHomePath() + dataFilesRelativeFolder();
}

std::string CDataBaseDelegate::encode(const char* text) const
{
    // The key and IV are derived again on each call, once per record.
    return NavStringUtils::aesCBCPKCS5PADDINGEncode(text, getDecodeKey(), getDecodeIvi());
}

std::string CDataBaseDelegate::decode(const char* text) const
{
    return NavStringUtils::aesCBCPKCS5PADDINGDecode(text, getDecodeKey(), getDecodeIvi());
}
