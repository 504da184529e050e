/*
 * Fills a remote-desktop entry from the four text keys of one "connect_list" element; a missing or
 * non-text key leaves that field empty.
 */
#include "service/pojo/RMCConnectInfo.h"

#include "service/pojo/JsonFields.h"

RMCConnectInfo::RMCConnectInfo(const JsonValue& element)
{
    const JsonValueMap& fields = element.mapValue;
    connectCode = json_fields::text(fields, "connect_code");
    secretKey = json_fields::text(fields, "secret_key");
    connectId = json_fields::text(fields, "connect_id");
    connectRemark = json_fields::text(fields, "connect_remark");
}
