#pragma once

#include "foundation/json/JsonValue.h"

#include <string>

// The deciphered reply of one service call.
struct TempleteResult {
    int result = 0;    // "Result": 200 is success
    std::string msg;   // "Msg": for the user
    std::string state; // "State": not checked
    JsonValue data;    // "Data": the payload object

    TempleteResult() = default;
    explicit TempleteResult(const JsonValueMap& reply);

    // The reply text parsed as a JSON object; any other text gives the
    // default result (0), which every caller treats as a refusal.
    static TempleteResult fromText(const std::string& replyText);
};
