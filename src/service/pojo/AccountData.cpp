/*
 * Builds account records from parsed JSON through json_fields lookups. The reference form fills an
 * existing record and returns it, and the pointer form makes a new default record and fills that.
 */
#include "service/pojo/AccountData.h"

#include "service/pojo/JsonFields.h"

#include <utility>

AccountData::AccountData(std::string acctid, std::string acctname, std::string productname, std::string product_id,
                         std::string productdescribe, std::string productshortname, std::string srcproductname,
                         int acctloginnum, std::string expire)
    : acctid(std::move(acctid)), acctname(std::move(acctname)), productname(std::move(productname)),
      product_id(std::move(product_id)), productdescribe(std::move(productdescribe)),
      productshortname(std::move(productshortname)), srcproductname(std::move(srcproductname)),
      acctloginnum(acctloginnum), expire(std::move(expire))
{}

// All nine fields are overwritten, so nothing from the earlier contents of target survives.
AccountData& AccountData::fromMap(const JsonValueMap& map, AccountData& target)
{
    using namespace json_fields;
    target.acctid = text(map, "acctid");
    target.acctname = text(map, "acctname");
    target.productname = text(map, "productname");
    target.product_id = text(map, "product_id");
    target.productdescribe = text(map, "productdescribe");
    target.productshortname = text(map, "productshortname");
    target.srcproductname = text(map, "srcproductname");
    // acctloginnum is the only field read as an integer; the rest are read as text.
    target.acctloginnum = integer(map, "acctloginnum");
    target.expire = text(map, "expire");
    return target;
}

std::unique_ptr<AccountData> AccountData::fromMap(const JsonValueMap& map)
{
    auto record = std::make_unique<AccountData>();
    fromMap(map, *record);
    return record;
}

bool AccountData::operator==(const AccountData& other) const
{
    // Equality rests on acctid alone, so two records with the same acctid but different names or
    // expiry compare equal.
    return this == &other || acctid == other.acctid;
}
