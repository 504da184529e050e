/*
 * Keeps the login-page history in four string lists that the constructor loads once from the first
 * record of an enciphered data file, and that every changing call writes back whole through
 * flushCaches with a fresh CDataBaseDelegate. Three lists hold entries kept newest first by
 * bringToFront, which swaps a known entry with the first or inserts a new one at the front. The
 * per-account pair list instead grows at its end. Readers hand out copies, splitting joined
 * entries into fields.
 */
#include "foundation/data/CLoginHistories.h"

#include "foundation/data/CDataBaseDelegate.h"
#include "foundation/json/JsonValue.h"
#include "foundation/log/CommonLog.h"
#include "foundation/strings/CPPStringUtils.h"
#include "foundation/strings/NavStringUtils.h"

#include "build_settings.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {

constexpr char kSelectedKey[] = "k_select_acc_232d";
constexpr char kPrivCloudKey[] = "k_loginis_prilg";
constexpr char kPubCloudKey[] = "k_loginis_publg";
constexpr char kCerKey[] = "k_loginis_cerlg";

// Separator characters of the account entries and of the per-account pairs.
constexpr char kEntrySeparator[] = "!#!";
constexpr char kPairSeparator[] = "_#_";

// Returns the text without runs of the one character at either end. A text made only of that
// character, or an empty one, gives an empty string, so "\n\nab\n" becomes "ab".
std::string stripAtBothEnds(std::string text, char unwanted)
{
    const std::size_t first = text.find_first_not_of(unwanted);
    if (first == std::string::npos) {
        return std::string();
    }
    const std::size_t last = text.find_last_not_of(unwanted);
    return text.substr(first, last - first + 1);
}

// Line feeds first, then carriage returns: a text ending in CR LF loses both,
// one ending in LF CR keeps its LF.
std::string stripLineBreaks(const std::string& text)
{
    return stripAtBothEnds(stripAtBothEnds(text, '\n'), '\r');
}

std::vector<std::string> fields(const std::string& entry, const char* separators)
{
    std::vector<std::string> parts;
    CPPStringUtils::split(entry, parts, separators);
    return parts;
}

std::string firstField(const std::string& entry)
{
    const std::vector<std::string> parts = fields(entry, kEntrySeparator);
    // Empty when the split yields no parts.
    return parts.empty() ? std::string() : parts.front();
}

std::vector<std::vector<std::string>> allFields(const std::vector<std::string>& list)
{
    std::vector<std::vector<std::string>> result;
    for (const std::string& entry : list) {
        result.push_back(fields(entry, kEntrySeparator));
    }
    return result;
}

// A record without the key leaves the list as it was. Each element contributes its stringValue, so
// the list keeps the file's order.
void loadList(const std::map<std::string, JsonValue>& record, const char* key, std::vector<std::string>& list)
{
    const auto it = record.find(key);
    if (it == record.end()) {
        return;
    }
    for (const JsonValue& element : it->second.listValue) {
        list.push_back(element.stringValue);
    }
}

JsonValue toListValue(const std::vector<std::string>& list)
{
    std::vector<JsonValue> values;
    for (const std::string& entry : list) {
        values.emplace_back(entry);
    }
    return JsonValue(values);
}

// Removes the first entry whose first field is exactly the text. Comparing
// the whole field matters: with "bob" and "bo" both listed, deleting "bo"
// must not remove bob's entry and remembered credential.
void eraseFirstFieldMatch(std::vector<std::string>& list, const std::string& text)
{
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const std::string& entry) { return firstField(entry) == text; });
    if (it != list.end()) {
        list.erase(it);
    }
}

} // namespace

CLoginHistories::CLoginHistories()
{
    CDataBaseDelegate delegate;
    // A failed bind leaves all four lists empty and is only logged. Otherwise a missing key leaves
    // just its own list empty.
    if (!delegate.useDataBase(historyFileName, true)) {
        CommonLog::instance()->log(DEBUG, "CLoginHistories", "loginhistorys 失败");
        return;
    }
    const std::map<std::string, JsonValue> record = delegate.getFirst();
    loadList(record, kSelectedKey, selectedAccounts);
    loadList(record, kPrivCloudKey, privCloudAccounts);
    loadList(record, kPubCloudKey, pubCloudAccounts);
    loadList(record, kCerKey, cerAccounts);
}

void CLoginHistories::addPricloudLoginAccIfNoExist(const std::string& entry)
{
    addNoExist(privCloudAccounts, CPPStringUtils::trim(entry));
}

void CLoginHistories::addCerLoginAccIfNoExist(const std::string& connectionId)
{
    addNoExist(cerAccounts, CPPStringUtils::trim(connectionId));
}

void CLoginHistories::addPubLoginAccIfNoExist(const std::string& account, const std::string& /*password*/,
                                              const std::string& credential)
{
    const std::string name = stripLineBreaks(CPPStringUtils::trim(account));
    const std::string entry = name + kEntrySeparator + "-" + kEntrySeparator + credential;

    // The entry of this very account: its text up to the first separator is
    // the account. A bare prefix test would let "bo" overwrite bob's entry.
    const std::string ownPrefix = name + kEntrySeparator;
    const auto found = std::find_if(pubCloudAccounts.begin(), pubCloudAccounts.end(),
                                    [&](const std::string& e) { return CPPStringUtils::startWith(e, ownPrefix); });
    // bringToFront puts the found entry, still holding the old credential, at the front, or
    // inserts the new one there. The assignment then makes the front the new entry either way.
    // With [a, x, bob] and bob found, the swap gives [bob-old, x, a] and the assignment gives
    // [bob-new, x, a].
    bringToFront(pubCloudAccounts, found, entry);
    pubCloudAccounts.front() = entry;
    // Written every time, even when the entry was already first and unchanged.
    flushCaches();
}

void CLoginHistories::deletePrivCloudAcc(const std::string& entry)
{
    // Exact whole-entry match, unlike the first-field match of the other two deletes.
    const auto it = std::find(privCloudAccounts.begin(), privCloudAccounts.end(), entry);
    if (it == privCloudAccounts.end()) {
        return;
    }
    privCloudAccounts.erase(it);
    flushCaches();
}

void CLoginHistories::deletePubCloudAcc(const std::string& account)
{
    // The file is rewritten even when no entry matched.
    eraseFirstFieldMatch(pubCloudAccounts, account);
    flushCaches();
}

void CLoginHistories::deleteCerAcc(const std::string& connectionId)
{
    eraseFirstFieldMatch(cerAccounts, connectionId);
    flushCaches();
}

std::vector<std::string> CLoginHistories::getPrivCloudAcc() const
{
    return privCloudAccounts;
}

std::vector<std::vector<std::string>> CLoginHistories::getPubCloudAcc() const
{
    return allFields(pubCloudAccounts);
}

std::vector<std::vector<std::string>> CLoginHistories::getCerLoginAcc() const
{
    return allFields(cerAccounts);
}

std::string CLoginHistories::getLoginPwd(const std::string& /*account*/) const
{
    // The account is not used: every remembered login shows the same constant.
    return rememberedLoginPlaceholder;
}

void CLoginHistories::addLoginAccount(const std::string& account, const std::string& first, const std::string& second)
{
    const std::string newEntry = account + kPairSeparator + first + kPairSeparator + second;
    std::vector<std::string> updated;
    bool replaced = false;
    // Rebuilds the list. An entry of this account with at least three fields is replaced in place;
    // other entries, including ones with fewer fields, are kept. With [ann_#_1_#_2] and ann, 1, 3
    // the result is [ann_#_1_#_3]; an unknown account goes to the end, not the front.
    for (const std::string& entry : selectedAccounts) {
        const std::vector<std::string> parts = fields(entry, kPairSeparator);
        if (parts.size() >= 3 && parts[0] == account) {
            if (parts[1] == first && parts[2] == second) {
                // The same pair is already stored: return before touching the list or the file.
                return;
            }
            updated.push_back(newEntry);
            replaced = true;
        } else {
            updated.push_back(entry);
        }
    }
    if (!replaced) {
        updated.push_back(newEntry);
    }
    selectedAccounts = std::move(updated);
    flushCaches();
}

std::string CLoginHistories::getEncodePaw(const std::string& text) const
{
    if (text.empty()) {
        return text;
    }
    // The key and IV come from the build settings, not from the storage key of CDataBaseDelegate.
    std::string plain = NavStringUtils::aesCBCPKCS5PADDINGDecode(text, std::string(build_settings::QEV_HISTORY_PAW_KEY),
                                                                 std::string(build_settings::QEV_HISTORY_PAW_IV));
    if (!plain.empty()) {
        plain.pop_back();
    }
    return plain;
}

std::vector<std::string> CLoginHistories::getLoginAccounts(const std::string& account) const
{
    for (const std::string& entry : selectedAccounts) {
        const std::vector<std::string> parts = fields(entry, kPairSeparator);
        // The first entry of this account with at least three fields wins; shorter ones are passed
        // over.
        if (parts.size() >= 3 && parts[0] == account) {
            return {parts[1], parts[2]};
        }
    }
    return {};
}

void CLoginHistories::flushCaches()
{
    // Holds all four keys every time, so the map is never empty, even when every list is. The file
    // ends up with this single object as its record.
    const std::map<std::string, JsonValue> record = {
        {kSelectedKey, toListValue(selectedAccounts)},
        {kPrivCloudKey, toListValue(privCloudAccounts)},
        {kPubCloudKey, toListValue(pubCloudAccounts)},
        {kCerKey, toListValue(cerAccounts)},
    };
    // A fresh delegate that only binds and writes; nothing is read first, so the file's former
    // content is replaced whole.
    CDataBaseDelegate delegate;
    delegate.useDataBase(historyFileName, false);
    delegate.reSaveOneData(record);
}

void CLoginHistories::addNoExist(std::vector<std::string>& list, const std::string& entry)
{
    const std::string text = stripLineBreaks(entry);
    const auto found = std::find(list.begin(), list.end(), text);
    // Already first: nothing would change, so neither the list nor the file is touched. In an
    // empty list, begin equals end, so the entry falls through to insertion.
    if (found == list.begin() && found != list.end()) {
        return;
    }
    // With [x, y, z] and z, the swap gives [z, y, x]: y keeps its place and x drops to where z
    // was.
    bringToFront(list, found, text);
    flushCaches();
}

void CLoginHistories::bringToFront(std::vector<std::string>& list, std::vector<std::string>::iterator found,
                                   const std::string& entry) const
{
    if (found != list.end()) {
        // A swap, not a move: the former first entry takes the found place.
        std::iter_swap(list.begin(), found);
        return;
    }
    // Only a list of exactly the maximum drops its last entry; a longer one
    // (read from an older file) keeps what it has.
    if (static_cast<int>(list.size()) == maxHistoryCount) {
        list.pop_back();
    }
    list.insert(list.begin(), entry);
}
