/*
 * Sorts an envelope reply into success, refusal or transport failure, judging the HTTP status
 * first and the reply's "Result" second.
 */
#include "service/pojo/ServiceResponse.h"

namespace {
constexpr int kSuccess = 200;
} // namespace

ReponseResult<TempleteResult> toServiceResponse(const std::string& replyText, int status,
                                                const std::string& networkErrorText)
{
    if (status != kSuccess) {
        return {false, networkErrorText, TempleteResult(), true, kSuccess};
    }
    TempleteResult reply = TempleteResult::fromText(replyText);
    if (reply.result == kSuccess) {
        return {true, std::string(), std::move(reply), false, kSuccess};
    }
    // For example, a refusal with Result 403 and no "Msg" reports networkErrorText with result
    // 403.
    const std::string message = reply.msg.empty() ? networkErrorText : reply.msg;
    return {false, message, TempleteResult(), false, reply.result};
}
