// Pages of the documentation host opened from the main window's menu. The
// host is a build setting (QEV_DOC_BASE_URL, overridable from the environment).
#pragma once

#include <string>

namespace documentation_pages {

std::string helpManual();
std::string feedback();

} // namespace documentation_pages
