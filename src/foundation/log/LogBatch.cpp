/*
 * Builds one upload body: the lines, in order, as a JSON string list under "<appName>.log", with
 * the app name under "appName", serialised by JsonUtils.
 */
#include "foundation/log/LogBatch.h"

#include "foundation/json/JsonUtils.h"
#include "foundation/json/JsonValue.h"

std::string makeLogBatchBody(const std::string& appName, const std::vector<std::string>& lines)
{
    JsonValueList list;
    list.reserve(lines.size());
    for (const std::string& line : lines) {
        list.emplace_back(line);
    }

    JsonValueMap batch;
    batch[appName + ".log"] = JsonValue(list);
    batch["appName"] = JsonValue(appName);
    return JsonUtils::mapToJsonStr(batch);
}
