// How an account or mobile number text splits into the number and the
// country code the service wants. Pure functions; any thread.
#pragma once

#include <string>

struct AccountParts {
    std::string number;
    std::string countryCode;
};

// Login accounts: split at every "-" (empty parts dropped). Two or more
// parts give (second, first without one leading "+"); one part, or none (an
// account of dashes only), gives (the account, "86").
AccountParts splitLoginAccount(const std::string& account);

// Mobile numbers: trimmed, one leading "+" removed, then split at "-";
// exactly two parts give (second, first), anything else (number, "86").
AccountParts splitMobileNumber(const std::string& mobile);
