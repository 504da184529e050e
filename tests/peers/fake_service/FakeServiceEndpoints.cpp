/*
 * Imitates the service's enciphered endpoints from one table. Each path lists the fields its
 * request JSON must carry, the fields of which at most one may appear, a function that builds the
 * reply data, and the Result of a good answer. serveEndpoints routes every table path to
 * defaultAnswer. defaultAnswer refuses bad envelopes with 401 and bad fields with 400, and
 * otherwise enciphers Data, Msg, Result and the request's State.
 */
#include "fake_service/FakeServiceEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QStringList>

#include <atomic>

namespace fake_endpoints {

namespace {

QJsonObject remoteDesktop(const QString& id, const QString& remark)
{
    // Entries are derived from the id: "K1001" gives connect_code "code-K1001" and secret_key
    // "secret-K1001".
    return {
        {"connect_code", "code-" + id}, {"secret_key", "secret-" + id}, {"connect_id", id}, {"connect_remark", remark}};
}

QJsonObject login(const QJsonObject&)
{
    return {{"uid", 10001}, {"connect_list", QJsonArray{remoteDesktop("K1001", QStringLiteral("财务"))}}};
}

QJsonObject empty(const QJsonObject&)
{
    return {};
}

QJsonObject connectionData(const QJsonObject& request)
{
    // uid and acctid are echoed from the request.
    return {{"host", "203.0.113.50:8696"},
            {"key", "conn-key"},
            {"web_api_server", "https://api.qevremote.example"},
            {"name", "cloud"},
            {"produserid", "pu-1"},
            {"uid", request.value("uid")},
            {"acctid", request.value("acctid")}};
}

QJsonObject accountSets(const QJsonObject&)
{
    const QJsonObject account{{"acctid", "a-1"},       {"acctname", QStringLiteral("总账")},
                              {"productname", "QEV"},  {"product_id", "p-1"},
                              {"productdescribe", ""}, {"productshortname", "Q"},
                              {"srcproductname", ""},  {"acctloginnum", 1},
                              {"expire", "2030-01-01"}};
    return {{"orgdata", QJsonArray{QJsonObject{{"tid", "t-1"}, {"name", "org"}, {"acctdata", QJsonArray{account}}}}}};
}

QJsonObject webConnection(const QJsonObject& request)
{
    // Starts from connectionData, then overwrites the echoed ids with fixed ones.
    QJsonObject data = connectionData(request);
    data.insert("acctid", "a-1");
    data.insert("tid", "t-1");
    data.insert("uid", "10001");
    data.insert("acctname", QStringLiteral("总账"));
    data.insert("productname", "QEV");
    data.insert("prodid", "p-1");
    return data;
}

QJsonObject qrCode(const QJsonObject&)
{
    // The count spans every fake in the process and is atomic because handlers run on fake
    // threads; the first code is "qr-1".
    static std::atomic<int> issued{0};
    const QString id = QStringLiteral("qr-%1").arg(++issued);
    return {{"qrcode_id", id}, {"qrcode_content", "https://service.qevremote.example/qr/" + id}};
}

struct Endpoint {
    QStringList required;
    // At most one of these may be sent.
    QStringList exclusive;
    QJsonObject (*data)(const QJsonObject& request);
    int result = 200; // what the service answers a good request with
};

const QMap<QByteArray, Endpoint>& endpoints()
{
    // Built once, on first use; each entry holds the required fields, the exclusive fields, the
    // data builder and, where given, the result.
    static const QMap<QByteArray, Endpoint> table{
        {"/service/qevrdp/client_login", {{"username"}, {"password", "certificate"}, login}},
        {"/service/qevrdp/client_sub_connect", {{"connect_id", "connect_remark", "uid", "user_identity"}, {}, empty}},
        {"/service/qevdepclient/get_prod_conninfo",
         {{"acctid", "devid", "devname", "localip", "macid", "tid", "token", "uid"}, {}, connectionData}},
        {"/service/qevdepclient/get_org_prodinfo", {{"access_token", "token", "uid"}, {}, accountSets}},
        {"/service/qevdepclient/get_web_prod_conninfo",
         {{"browserid", "code", "devid", "devname", "localip", "macid"}, {}, webConnection}},
        {"/service/qevdepclient/sms_userlogin_captcha", {{"ccode", "mobile"}, {}, empty}},
        {"/service/qevdepclient/get_qrcode_content", {{"devid"}, {}, qrCode}},
        // A code nobody scans stays waiting.
        {"/service/qevdepclient/check_qrcode_login", {{"qrcode_id"}, {}, empty, 206}},
    };
    return table;
}

// Every value must be a string, so a numeric uid turns the request into a 400.
bool allTexts(const QJsonObject& json)
{
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!it.value().isString()) {
            return false;
        }
    }
    return true;
}

bool hasAll(const QJsonObject& json, const QStringList& keys)
{
    for (const QString& key : keys) {
        if (!json.contains(key)) {
            return false;
        }
    }
    return true;
}

} // namespace

QJsonObject requestJson(const FakeServiceRequest& request)
{
    // Invalid or non-object JSON yields an empty object.
    return QJsonDocument::fromJson(request.envelope.plainJson).object();
}

FakeReply answer(int result, const QString& msg, const QJsonObject& data)
{
    // The client does not read "State".
    const QJsonObject reply{{"Data", data}, {"Msg", msg}, {"Result", result}, {"State", ""}};
    return FakeReply::enciphered(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

bool defaultAnswer(const FakeServiceRequest& request, FakeReply* reply)
{
    const auto found = endpoints().constFind(request.http.path);
    if (found == endpoints().constEnd()) {
        return false;
    }
    const Endpoint& endpoint = found.value();
    // A known path with a refused envelope gets 401 before its fields are looked at.
    if (!request.envelope.accepted()) {
        *reply = answer(401, "sign error");
        return true;
    }
    const QJsonObject json = requestJson(request);
    // An empty object fails even where the other checks would pass it.
    bool ok = !json.isEmpty() && allTexts(json) && hasAll(json, endpoint.required);
    int exclusive = 0;
    for (const QString& key : endpoint.exclusive) {
        exclusive += json.contains(key) ? 1 : 0;
    }
    // A client_login with username and both password and certificate counts 2 exclusive fields and
    // gets 400.
    ok = ok && exclusive <= 1;
    // A good check_qrcode_login request gets Result 206 with empty Data, from its table entry.
    QJsonObject object =
        ok ? QJsonObject{{"Data", endpoint.data(json)}, {"Msg", "ok"}, {"Result", endpoint.result}}
           : QJsonObject{{"Data", QJsonObject()}, {"Msg", QStringLiteral("参数错误")}, {"Result", 400}};
    // Unlike answer, these answers echo the request's State.
    object.insert("State", QString::fromLatin1(request.envelope.state));
    *reply = FakeReply::enciphered(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return true;
}

void serveEndpoints(FakeService& fake)
{
    for (auto it = endpoints().constBegin(); it != endpoints().constEnd(); ++it) {
        // Replaces any earlier route on these paths; a route set afterwards, such as a
        // FakeQrScript handler, replaces this one.
        fake.setRoute(it.key(), [](const FakeServiceRequest& request) {
            FakeReply reply;
            // Every routed path is in the table, so the result is always true here.
            defaultAnswer(request, &reply);
            return reply;
        });
    }
}

} // namespace fake_endpoints
