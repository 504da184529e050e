/*
 * Builds an enterprise record from one parsed "orgdata" element: the tid and name texts, plus one
 * owned AccountData for each element of its "acctdata" list, kept in list order.
 */
#include "service/pojo/EnterpriseAccInfo.h"

#include "service/pojo/JsonFields.h"

#include <utility>

EnterpriseAccInfo::EnterpriseAccInfo(std::string tid, std::string name,
                                     std::vector<std::unique_ptr<AccountData>> accounts)
    : tid(std::move(tid)), name(std::move(name)), accounts(std::move(accounts))
{}

EnterpriseAccInfo& EnterpriseAccInfo::fromMap(const JsonValueMap& map, EnterpriseAccInfo& target)
{
    target.tid = json_fields::text(map, "tid");
    target.name = json_fields::text(map, "name");
    // Cleared first, so a reused target holds only this map's account sets and not the earlier
    // ones as well.
    target.accounts.clear();
    for (const JsonValue& element : json_fields::list(map, "acctdata")) {
        target.accounts.push_back(AccountData::fromMap(element.mapValue));
    }
    return target;
}

std::unique_ptr<EnterpriseAccInfo> EnterpriseAccInfo::fromMap(const JsonValueMap& map)
{
    auto record = std::make_unique<EnterpriseAccInfo>();
    fromMap(map, *record);
    return record;
}
