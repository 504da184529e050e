#include "service/net/CppUrlManager.h"

#include "build_settings.h"
#include "foundation/urls/CppUrls.h"
#include "service/net/DomainListDownload.h"

CppUrlManager* CppUrlManager::instance()
{
    // Never destroyed: its download may still be under way at exit.
    static CppUrlManager* const manager = new CppUrlManager();
    return manager;
}

CppUrlManager::CppUrlManager()
{
    domain_list::download(QEV_SETTING(QEV_DOMAIN_LIST_URL));
}

std::string CppUrlManager::getService()
{
    return CppUrls::getBaseUrl();
}

void CppUrlManager::init() {}
