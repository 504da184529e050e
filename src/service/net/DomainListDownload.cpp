#include "service/net/DomainListDownload.h"

#include "foundation/data/CSystemConfig.h"
#include "foundation/json/JsonUtils.h"
#include "foundation/log/CommonLog.h"
#include "service/net/CppNetManager.h"
#include "service/pojo/JsonFields.h"

#include <exception>

namespace domain_list {
namespace {

// A real domain list is a few hundred bytes.
constexpr std::size_t kDomainListLimit = 1u << 20;

} // namespace

std::string serviceAddressOf(const std::string& listText)
{
    JsonValueMap list;
    JsonUtils::stringToJson(listText, list);
    return json_fields::text(list, "zovize_server_url_ssl");
}

void download(const std::string& url, std::function<void()> onHandled)
{
    // Owned by its own reply handler, which releases it when done.
    auto* request = new CppNetManager();
    request->setReplyLimit(kDomainListLimit);
    request->get(url, [request, onHandled = std::move(onHandled)](std::string& body, int status) {
        // An empty body with 200 means the transfer broke off after the status line.
        if (status == 200 && !body.empty()) {
            try {
                CSystemConfig::instance()->setService(serviceAddressOf(body));
            } catch (const std::exception& e) {
                CommonLog::instance()->log(ERROR, "domain_list", "domain list not stored: %s", e.what());
            }
        }
        delete request;
        if (onHandled) {
            onHandled();
        }
    });
}

} // namespace domain_list
