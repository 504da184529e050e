#pragma once

#include "foundation/json/JsonValue.h"
#include "service/pojo/AccountData.h"

#include <memory>
#include <string>
#include <vector>

// One enterprise and the account sets it owns. Move-only: the records are
// owned, and callers may keep pointers to them while the enterprise lives.
struct EnterpriseAccInfo {
    std::string tid;
    std::string name;
    std::vector<std::unique_ptr<AccountData>> accounts; // "acctdata", in reply order

    EnterpriseAccInfo() = default;
    EnterpriseAccInfo(std::string tid, std::string name, std::vector<std::unique_ptr<AccountData>> accounts);
    EnterpriseAccInfo(const EnterpriseAccInfo&) = delete;
    EnterpriseAccInfo& operator=(const EnterpriseAccInfo&) = delete;
    EnterpriseAccInfo(EnterpriseAccInfo&&) = default;
    EnterpriseAccInfo& operator=(EnterpriseAccInfo&&) = default;

    // Sets target's tid, name and account sets and returns it.
    static EnterpriseAccInfo& fromMap(const JsonValueMap& map, EnterpriseAccInfo& target);
    static std::unique_ptr<EnterpriseAccInfo> fromMap(const JsonValueMap& map);
};
