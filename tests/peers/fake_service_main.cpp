// The fake cloud service as a program, for running the client against it by
// hand:  fake_service_main [--port N] [--tls] [--scenario FILE]
// FILE is a JSON object from request path to reply, for example
//   {"/service/qevrdp/client_login": {"encipher": true,
//     "body": {"Result": 200, "Msg": "ok", "Data": {"uid": 1, "connect_list": []}}}}
// where "body" is a text or a JSON value and "status" defaults to 200.
// Point the client at it with QEV_SERVICE_BASE_URL (and, for --tls,
// QEV_SERVICE_EXTRA_CA_FILE).
#include "fake_service/FakeService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

bool loadScenario(const QString& path, FakeService& fake)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        return false;
    }
    const QJsonObject routes = document.object();
    for (auto it = routes.begin(); it != routes.end(); ++it) {
        const QJsonObject reply = it.value().toObject();
        const QJsonValue body = reply.value("body");
        FakeReply scripted = FakeReply::text(
            reply.value("status").toInt(200),
            body.isString() ? body.toString().toUtf8()
                            : QJsonDocument::fromVariant(body.toVariant()).toJson(QJsonDocument::Compact));
        scripted.encipher = reply.value("encipher").toBool();
        fake.setRoute(it.key().toUtf8(), scripted);
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"port", "Port on 127.0.0.1 (default: any free one).", "port", "0"});
    parser.addOption({"tls", "Serve HTTPS with a fresh self-signed certificate."});
    parser.addOption({"scenario", "JSON file of scripted replies by path.", "file"});
    parser.process(app);

    FakeService::Options options = FakeService::buildOptions();
    options.tls = parser.isSet("tls");
    options.port = static_cast<quint16>(parser.value("port").toUInt());
    FakeService fake(options);
    if (parser.isSet("scenario") && !loadScenario(parser.value("scenario"), fake)) {
        std::fprintf(stderr, "cannot read scenario %s\n", qPrintable(parser.value("scenario")));
        return 2;
    }
    if (!fake.start()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value("port")));
        return 1;
    }
    std::printf("QEV_SERVICE_BASE_URL=%s\n", qPrintable(fake.baseUrl()));
    if (options.tls) {
        std::printf("QEV_SERVICE_EXTRA_CA_FILE=%s\n", qPrintable(fake.certificateFile()));
    }
    std::fflush(stdout);
    return app.exec();
}
