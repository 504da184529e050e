#pragma once

#include "foundation/data/DataBaseDelegate.h"
#include "foundation/json/JsonValue.h"

#include <map>
#include <string>
#include <vector>

// The program's data folder (in the home folder) and the subfolder of the
// enciphered data files.
inline constexpr char kDataFolderName[] = ".QevremoteDesk";
inline constexpr char kDataFilesFolderName[] = ".datas";

// An enciphered data file in the data-files folder: one line of Base64 of
// AES-128-CBC (PKCS#7) over Qt's indented JSON of an array of one object.
// Every store of the program reads and writes through it.
class CDataBaseDelegate {
public:
    CDataBaseDelegate();

    // Binds to the named file in the data-files folder, creating the folder.
    bool useDataBase(const std::string& fileName, bool flag);
    bool createDataBaseIfNoExist(const std::string& fileName);

    std::map<std::string, JsonValue> getFirst();
    bool openAndReadAll();
    bool reSave(const std::vector<std::map<std::string, JsonValue>>& records);
    bool reSaveOneData(const std::map<std::string, JsonValue>& record);
    // Reads the file (deciphered) and appends the record without writing.
    void addDatasNoSave(const std::map<std::string, JsonValue>& record);

    // The storage key and IV, rebuilt from the materials at every call so
    // that neither is kept whole in memory longer than needed.
    std::string getDecodeKey() const;
    std::string getDecodeIvi() const;

    // The key rule applied to any 19-character material.
    static std::string deriveKey(const std::string& material);
    // The IV rule applied to any material.
    static std::string deriveIv(const std::string& material);

    // home + "/.QevremoteDesk/.datas"
    static std::string dataFilesFolder();

    QString getPath() const { return delegate.getPath(); }

private:
    std::string encode(const char* text) const;
    std::string decode(const char* text) const;

    std::string keyMaterial;
    std::string ivMaterial;
    DataBaseDelegate delegate;
};
