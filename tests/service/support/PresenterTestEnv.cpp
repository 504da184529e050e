/*
 * Helpers for presenter tests. One settings object for the whole process is published through the
 * global pointer and reset on every call. The fake service's recorded requests are searched by
 * path, either to count them or to read the deciphered JSON of the n-th one. RecordingRdpEntry
 * copies each argument of a connection attempt into a record that the caller owns, and PrintTo
 * lets gtest show a Progress value in failure messages.
 */
#include "service/support/PresenterTestEnv.h"

#include "fake_service/FakeServiceEndpoints.h"
#include "foundation/data/CLoginHistories.h"
#include "foundation/settings/CAppSetting.h"
#include "service/support/ServiceTestApp.h"

#include <ostream>

CAppSetting& presenterSettings(bool rememberPassword)
{
    ensureServiceTestApp();
    // The object is static, so the global pointer set below stays valid after return. Every call
    // reuses the same object, so only the flag and the history cleared below are reset between
    // tests.
    static CAppSetting settings;
    g_cappSetting = &settings;
    settings.setRememberPaw(rememberPassword);
    CLoginHistories* history = settings.getLoginHistoryManager();
    // Deletes each public-cloud entry by its first field. Empty entries are skipped because
    // front() on an empty vector is undefined.
    for (const std::vector<std::string>& entry : history->getPubCloudAcc()) {
        if (!entry.empty()) {
            history->deletePubCloudAcc(entry.front());
        }
    }
    return settings;
}

QJsonObject sentJson(const FakeService& fake, const QByteArray& path, int index)
{
    int seen = 0;
    for (const FakeServiceRequest& request : fake.requests()) {
        // seen is raised only on a match to path, so index picks among that path's requests alone.
        // With requests /a, /b, /a, index 1 returns the third request overall. No match gives an
        // empty object.
        if (request.http.path == path && seen++ == index) {
            return fake_endpoints::requestJson(request);
        }
    }
    return QJsonObject();
}

int requestsTo(const FakeService& fake, const QByteArray& path)
{
    int count = 0;
    for (const FakeServiceRequest& request : fake.requests()) {
        count += request.http.path == path ? 1 : 0;
    }
    return count;
}

void RecordingRdpEntry::enterRdp(const std::string& user, const std::string& encodedPassword, const std::string& uid,
                                 const std::string& token, const AccountData& account, const RdpConnectCallback&)
{
    // The callback is ignored because nothing connects here; the count and the arguments of the
    // latest attempt are kept.
    ++record.entries;
    record.user = user;
    record.encodedPassword = encodedPassword;
    record.uid = uid;
    record.token = token;
    record.account = account;
}

void PrintTo(const Progress& p, std::ostream* os)
{
    *os << "(" << p.ok << ", " << p.finished << ", " << p.message << ")";
}
