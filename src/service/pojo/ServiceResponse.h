#pragma once

#include "service/pojo/ReponseResult.h"
#include "service/pojo/TempleteResult.h"

#include <string>

// What every presenter makes of an envelope reply (plain text and status):
//   status other than 200        -> transport failure with networkErrorText;
//   "Result" 200                 -> success carrying the reply;
//   any other "Result"           -> refusal with the reply's "Msg" and "Result".
// A reply that says nothing (no "Msg": not JSON, garbled, or "Result" not a
// number) is a refusal with result 0 that carries networkErrorText, so the
// user never sees an empty failure message.
ReponseResult<TempleteResult> toServiceResponse(const std::string& replyText, int status,
                                                const std::string& networkErrorText);
