#pragma once

#include <string>
#include <vector>

// What the user typed on the login pages, remembered across starts (file
// ".ladcfreefehwis"): private-cloud entries, connection IDs and accounts,
// each list newest first and at most five long, plus per-account pairs.
// Read once when constructed; every change rewrites the whole file.
//
// An account entry is: account "!#!" "-" "!#!" credential, where the
// credential is the caller's opaque text (empty when nothing is remembered).
class CLoginHistories {
public:
    CLoginHistories();

    // Trims spaces, then leading/trailing LF and CR, and records the entry.
    void addPricloudLoginAccIfNoExist(const std::string& entry);
    void addCerLoginAccIfNoExist(const std::string& connectionId);
    // Records a login of the account with its credential (the password is
    // never stored). The entry of exactly that account is replaced and moved
    // to the front by a swap; a new account goes to the front.
    void addPubLoginAccIfNoExist(const std::string& account, const std::string& password,
                                 const std::string& credential);

    // Removes the entry equal to the text; writes only when one was removed.
    void deletePrivCloudAcc(const std::string& entry);
    // Remove the entry whose first field is exactly the text, then rewrite.
    void deletePubCloudAcc(const std::string& account);
    void deleteCerAcc(const std::string& connectionId);

    std::vector<std::string> getPrivCloudAcc() const;
    // Each entry cut into its fields on the characters of "!#!".
    std::vector<std::vector<std::string>> getPubCloudAcc() const;
    std::vector<std::vector<std::string>> getCerLoginAcc() const;
    // The text the login page shows in the password box for a remembered login.
    std::string getLoginPwd(const std::string& account) const;

    // Per-account pairs: account "_#_" first "_#_" second.
    void addLoginAccount(const std::string& account, const std::string& first, const std::string& second);
    // The two values of the account's pair, or an empty list.
    std::vector<std::string> getLoginAccounts(const std::string& account) const;

    // Deciphers a password text stored by the history's own key and IV
    // (build settings) and drops the last character of the result; an empty
    // text, or one that deciphers to nothing, comes back empty.
    std::string getEncodePaw(const std::string& text) const;

    // Writes all four lists to the file.
    void flushCaches();

    // Adds to a plain list: LF then CR stripped at both ends; a new entry goes
    // to the front (a full list drops its last), a known one swaps with the
    // first. Writes only when the list changed.
    void addNoExist(std::vector<std::string>& list, const std::string& entry);

    static constexpr char rememberedLoginPlaceholder[] = "$*wdnhq*$:$";

private:
    // A found entry swaps with the first; a new one goes to the front.
    void bringToFront(std::vector<std::string>& list, std::vector<std::string>::iterator found,
                      const std::string& entry) const;

    std::vector<std::string> privCloudAccounts;
    std::vector<std::string> selectedAccounts;
    std::vector<std::string> pubCloudAccounts;
    std::vector<std::string> cerAccounts;
    int maxHistoryCount = 5;
    std::string historyFileName = ".ladcfreefehwis";
};
