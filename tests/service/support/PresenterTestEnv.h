#pragma once

#include "fake_service/FakeService.h"
#include "service/presenters/RdpEntry.h"

#include <QJsonObject>

#include <string>
#include <vector>

class CAppSetting;

// The published settings of the test process (made once, under the test
// HOME), with the remember flag as given and an empty account history.
CAppSetting& presenterSettings(bool rememberPassword);

// The request JSON the fake deciphered from the index-th request to path.
QJsonObject sentJson(const FakeService& fake, const QByteArray& path, int index = 0);
// How many requests to path the fake has seen.
int requestsTo(const FakeService& fake, const QByteArray& path);

// A connection attempt that records what the account-set road hands it.
class RecordingRdpEntry : public RdpEntry {
public:
    struct Record {
        int entries = 0;
        int enterAccCalls = 0;
        std::string user, encodedPassword, uid, token;
        AccountData account;
    };
    explicit RecordingRdpEntry(Record& record) : record(record) {}
    void enterRdp(const std::string& user, const std::string& encodedPassword, const std::string& uid,
                  const std::string& token, const AccountData& account, const RdpConnectCallback&) override;
    void enterAcc() override { ++record.enterAccCalls; }
    int getRdpCode() override { return 7; }

private:
    Record& record;
};

// Installed for the lifetime of the object; passwords are wrapped as "enc(<password>)".
class RecordingRdpProvider : public RdpEntryProvider {
public:
    RecordingRdpProvider() { install(this); }
    ~RecordingRdpProvider() override { install(nullptr); }
    std::unique_ptr<RdpEntry> createRdpEntry() override { return std::make_unique<RecordingRdpEntry>(record); }
    std::string encodePaw(const std::string& password) override { return "enc(" + password + ")"; }

    RecordingRdpEntry::Record record;
};

// One progress report of the account-set road.
struct Progress {
    bool ok;
    bool finished;
    std::string message;
    bool operator==(const Progress& o) const { return ok == o.ok && finished == o.finished && message == o.message; }
};
void PrintTo(const Progress& p, std::ostream* os);
