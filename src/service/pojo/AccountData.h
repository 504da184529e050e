#pragma once

#include "foundation/json/JsonValue.h"

#include <memory>
#include <string>

// One account set of an enterprise; the members are named after the reply's keys.
struct AccountData {
    std::string acctid;
    std::string acctname;
    std::string productname;
    std::string product_id;
    std::string productdescribe;
    std::string productshortname;
    std::string srcproductname;
    int acctloginnum = 0;
    std::string expire;

    AccountData() = default;
    AccountData(std::string acctid, std::string acctname, std::string productname, std::string product_id,
                std::string productdescribe, std::string productshortname, std::string srcproductname, int acctloginnum,
                std::string expire);

    // Fills target from the nine keys and returns it.
    static AccountData& fromMap(const JsonValueMap& map, AccountData& target);
    static std::unique_ptr<AccountData> fromMap(const JsonValueMap& map);

    // The same account set: equal account-set ids.
    bool operator==(const AccountData& other) const;
    bool operator!=(const AccountData& other) const { return !(*this == other); }
};
