/*
 * Parses the reply text once into a JSON object and reads its four envelope keys through
 * json_fields, so any missing key keeps its default.
 */
#include "service/pojo/TempleteResult.h"

#include "foundation/json/JsonUtils.h"
#include "service/pojo/JsonFields.h"

TempleteResult::TempleteResult(const JsonValueMap& reply)
    : result(json_fields::integer(reply, "Result")), msg(json_fields::text(reply, "Msg")),
      state(json_fields::text(reply, "State")), data(json_fields::value(reply, "Data"))
{}

TempleteResult TempleteResult::fromText(const std::string& replyText)
{
    JsonValueMap reply;
    JsonUtils::stringToJson(replyText, reply);
    return TempleteResult(reply);
}
