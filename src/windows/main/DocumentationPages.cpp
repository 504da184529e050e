/*
 * Builds documentation addresses by appending fixed page paths to the documentation host set at
 * build time.
 */
#include "windows/main/DocumentationPages.h"

#include "build_settings.h"

namespace documentation_pages {

std::string helpManual()
{
    return QEV_SETTING(QEV_DOC_BASE_URL) + "/web/#/84?page_id=1329";
}

std::string feedback()
{
    return QEV_SETTING(QEV_DOC_BASE_URL) + "/web/#/84?page_id=1344";
}

} // namespace documentation_pages
