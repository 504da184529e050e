#include "fake_service/FakeService.h"

#include "fake_service/FakeEnvelope.h"
#include "fake_service/FakeSelfSignedCert.h"

#include "build_settings.h"

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QWaitCondition>

#include <deque>

namespace {

// Timestamps are UTC+8 wall-clock times; this shift turns them into UTC.
constexpr int kUtc8OffsetSec = 8 * 3600;

FakeEnvelopeCheck checkEnvelope(const FakeHttpRequest& http, const FakeService::Options& options)
{
    // Field names are recorded in arrival order, duplicates included; for a repeated name the map
    // keeps the last value.
    FakeEnvelopeCheck check;
    QMap<QByteArray, QByteArray> fields;
    for (const QByteArray& pair : http.body.split('&')) {
        const int eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        check.fieldOrder.append(name);
        fields.insert(name, eq < 0 ? QByteArray() : pair.mid(eq + 1));
    }
    // A body without Cipher is not an envelope: only fieldOrder is filled, and every flag stays
    // false.
    if (!fields.contains("Cipher")) {
        return check;
    }
    check.present = true;
    check.appId = fields.value("AppID");
    check.sign = fields.value("Sign");
    check.state = fields.value("State");
    check.timestamp = fields.value("Timestamp");
    check.cipher = fake_envelope::percentDecode(fields.value("Cipher"), &check.cipherEncoded);

    check.appIdOk = check.appId == options.appId;
    // The expected sign uses the fake's own id and secret, not the AppID that was sent.
    check.signOk = check.sign == fake_envelope::sign(check.timestamp, options.appId, options.appSecret, check.state);
    static const QRegularExpression statePattern("^[0-9a-f]{12}4[0-9a-f]{3}$");
    check.stateWellFormed = statePattern.match(QString::fromLatin1(check.state)).hasMatch();

    QDateTime stamp =
        QDateTime::fromString(QString::fromLatin1(check.timestamp), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (stamp.isValid()) {
        stamp.setTimeSpec(Qt::UTC);
        // The stamp is parsed as UTC, moved back eight hours and compared with now. With the
        // default 300 s, a stamp 6 minutes old gives a skew of 360 and is not fresh. An unparsable
        // stamp leaves timestampFresh false.
        const qint64 skew = stamp.addSecs(-kUtc8OffsetSec).secsTo(QDateTime::currentDateTimeUtc());
        check.timestampFresh = qAbs(skew) <= options.allowedClockSkewSec;
    }

    // Key derivation needs exactly 16 bytes of State; otherwise deciphered stays false. accepted()
    // looks at neither stateWellFormed nor timestampFresh.
    if (check.state.size() == 16) {
        check.key = fake_envelope::deriveKey(options.appSecret, check.state);
        check.deciphered = fake_envelope::decipher(check.cipher, check.key, check.state, &check.plainJson);
    }
    return check;
}

FakeReply defaultReply(const FakeServiceRequest& request)
{
    const QByteArray& path = request.http.path;
    // Every service path gets the same good answer. A refused envelope still gets an enciphered
    // 401 that echoes the State it sent.
    if (path.startsWith("/service/")) {
        if (!request.envelope.present) {
            return FakeReply::text(400, "not an enciphered request");
        }
        if (!request.envelope.accepted()) {
            return FakeReply::enciphered(R"({"Data":{},"Msg":"sign error","Result":401,"State":")" +
                                         request.envelope.state + "\"}");
        }
        return FakeReply::enciphered(R"({"Data":{},"Msg":"ok","Result":200,"State":")" + request.envelope.state +
                                     "\"}");
    }
    if (path == "/qev/qevcloud/qevcloud_domain.txt") {
        return FakeReply::text(200, R"({"zovize_server_url_ssl":"https://service.qevremote.example"})");
    }
    if (path == "/web/version/index") {
        return FakeReply::text(200, R"({"code":200,"data":{"is_update":0}})");
    }
    if (path == "/web/version/log_level") {
        return FakeReply::text(200, R"({"code":200,"data":{"log_level":5}})");
    }
    if (path == "/web/version/cert") {
        return FakeReply::text(200, R"({"code":200,"data":{"is_update":0}})");
    }
    if (path == "/log/upload") {
        return FakeReply::text(200, R"({"code":200})");
    }
    return FakeReply::text(404, "no such path");
}

} // namespace

// The mutex guards routes, requests and answers; changed is woken whenever a request is recorded
// or an answered connection closes.
struct FakeService::Shared {
    mutable QMutex mutex;
    mutable QWaitCondition changed;
    QMap<QByteArray, Handler> routes;
    QList<FakeServiceRequest> requests;
    int answers = 0;

    bool waitFor(const std::function<bool()>& done, int timeoutMs) const
    {
        // The deadline is fixed before waiting, so wakeups for unrelated changes don't extend the
        // total wait.
        QDeadlineTimer deadline(timeoutMs);
        QMutexLocker lock(&mutex);
        while (!done()) {
            if (!changed.wait(&mutex, deadline)) {
                // On timeout the condition is checked once more, so a change that arrived together
                // with the timeout still counts.
                return done();
            }
        }
        return true;
    }
};

FakeReply FakeReply::text(int status, const QByteArray& body)
{
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

FakeReply FakeReply::enciphered(const QByteArray& json)
{
    FakeReply reply = text(200, json);
    reply.encipher = true;
    return reply;
}

FakeReply FakeReply::truncated(int status)
{
    // With HeadThenClose the head announces 110 bytes, but only these 10 follow.
    FakeReply reply = text(status, "0123456789");
    reply.delivery = Delivery::HeadThenClose;
    return reply;
}

FakeReply FakeReply::drip(int intervalMs)
{
    // There is no body: deliver writes only a head announcing 1000000 bytes, then one byte per
    // tick.
    FakeReply reply = text(200, {});
    reply.delivery = Delivery::Drip;
    reply.dripIntervalMs = intervalMs;
    return reply;
}

FakeReply FakeReply::silent()
{
    FakeReply reply;
    reply.delivery = Delivery::Silent;
    return reply;
}

FakeReply FakeReply::closeWithoutAnswer()
{
    FakeReply reply;
    reply.delivery = Delivery::CloseWithoutAnswer;
    return reply;
}

// Lives on the fake's thread; every socket is its child.
class FakeService::Server : public QTcpServer {
public:
    // The PEMs are parsed here on the caller's thread, so the certificate passed in need only live
    // through construction.
    Server(const Options& options, std::shared_ptr<Shared> shared, const FakeSelfSignedCert* cert)
        : options(options), shared(std::move(shared))
    {
        if (cert) {
            certificate = QSslCertificate(cert->certificatePem, QSsl::Pem);
            // QSsl::Ec matches the P-256 key that FakeSelfSignedCert makes.
            key = QSslKey(cert->privateKeyPem, QSsl::Ec, QSsl::Pem);
        }
    }

    void releaseHeld(const std::function<bool(const FakeReply&)>& chosen)
    {
        // Chosen replies are sent in the order they were held; the rest keep their order for a
        // later release.
        std::deque<Pending> kept;
        while (!held.empty()) {
            Pending pending = held.front();
            held.pop_front();
            if (!chosen(pending.reply)) {
                kept.push_back(pending);
            } else if (pending.socket) {
                deliver(pending.socket, pending.reply, pending.envelope);
            }
        }
        held = std::move(kept);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Sockets are children of the server, so deleting the server on its thread frees them all.
        QTcpSocket* socket = nullptr;
        if (options.tls) {
            auto* ssl = new QSslSocket(this);
            ssl->setLocalCertificate(certificate);
            ssl->setPrivateKey(key);
            ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
            socket = ssl;
        } else {
            socket = new QTcpSocket(this);
        }
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // One parser per connection, kept alive by the readyRead lambda.
        auto parser = std::make_shared<FakeHttpParser>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, parser] {
            switch (parser->feed(socket->readAll())) {
            case FakeHttpParser::Outcome::NeedMore:
                // Sends the interim answer a client with Expect: 100-continue waits for before it
                // sends its body.
                if (parser->awaitsContinue()) {
                    socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                }
                break;
            case FakeHttpParser::Outcome::Malformed:
                socket->disconnect(this);
                deliver(socket, FakeReply::text(400, "malformed request"), {});
                break;
            case FakeHttpParser::Outcome::Complete:
                socket->disconnect(this);
                handle(socket, parser->request());
                break;
            }
        });
        // Every connection, answered or not, is freed once it closes.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (options.tls) {
            static_cast<QSslSocket*>(socket)->startServerEncryption();
        }
    }

private:
    struct Pending {
        QPointer<QTcpSocket> socket;
        FakeReply reply;
        FakeEnvelopeCheck envelope;
    };

    void handle(QTcpSocket* socket, const FakeHttpRequest& http)
    {
        FakeServiceRequest request;
        request.http = http;
        // Only POST requests under /service/ are checked; every other request keeps an empty
        // envelope.
        if (http.method == "POST" && http.path.startsWith("/service/")) {
            request.envelope = checkEnvelope(http, options);
        }
        Handler handler;
        {
            // The request is recorded and waiters are woken before the handler runs, so
            // waitForRequests also counts requests whose reply is held, silent or never finished.
            QMutexLocker lock(&shared->mutex);
            shared->requests.append(request);
            // Routes match the path exactly, without the query. The handler is copied so that it
            // runs outside the lock.
            handler = shared->routes.value(http.path);
            shared->changed.wakeAll();
        }
        const FakeReply reply = handler ? handler(request) : defaultReply(request);
        if (reply.held) {
            // The envelope is kept with the held reply, so enciphering still uses that request's
            // key and state.
            held.push_back({socket, reply, request.envelope});
        } else {
            deliver(socket, reply, request.envelope);
        }
    }

    void deliver(QTcpSocket* socket, const FakeReply& reply, const FakeEnvelopeCheck& envelope)
    {
        // answers counts closed connections, not writes: a Silent or Drip reply counts only once
        // the client hangs up.
        connect(socket, &QTcpSocket::disconnected, this, [shared = shared] {
            QMutexLocker lock(&shared->mutex);
            ++shared->answers;
            shared->changed.wakeAll();
        });
        QByteArray body = reply.body;
        if (reply.encipher) {
            body = fake_envelope::encipher(body, envelope.key, envelope.state);
        }
        switch (reply.delivery) {
        case FakeReply::Delivery::Whole:
            socket->write(fakeHttpHead(reply.status, body.size()) + body);
            socket->disconnectFromHost();
            break;
        case FakeReply::Delivery::HeadThenClose:
            // Announcing 100 bytes more than are written, then closing, leaves the client with a
            // short body.
            socket->write(fakeHttpHead(reply.status, body.size() + 100) + body);
            socket->disconnectFromHost();
            break;
        case FakeReply::Delivery::Drip: {
            socket->write(fakeHttpHead(reply.status, 1000000));
            // The timer is a child of the socket, so it stops when the socket is freed.
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            timer->start(reply.dripIntervalMs);
            break;
        }
        case FakeReply::Delivery::Silent:
            break;
        case FakeReply::Delivery::CloseWithoutAnswer:
            socket->disconnectFromHost();
            break;
        }
    }

    Options options;
    std::shared_ptr<Shared> shared;
    QSslCertificate certificate;
    QSslKey key;
    std::deque<Pending> held;
};

FakeService::Options FakeService::buildOptions()
{
    Options options;
    options.appId = build_settings::QEV_APP_ID;
    options.appSecret = build_settings::QEV_APP_SECRET;
    return options;
}

FakeService::FakeService(Options options)
    : options(std::move(options)), shared(std::make_shared<Shared>()), thread(std::make_unique<QThread>())
{
    thread->setObjectName(QStringLiteral("fake-service"));
}

FakeService::~FakeService()
{
    if (server) {
        // Blocks until the server and its sockets are deleted on the fake's thread, which must
        // still be running, before the thread stops.
        QMetaObject::invokeMethod(
            server, [this] { delete server; }, Qt::BlockingQueuedConnection);
    }
    thread->quit();
    thread->wait();
}

bool FakeService::start()
{
    FakeSelfSignedCert cert;
    if (options.tls) {
        cert = FakeSelfSignedCert::generate();
        // The temporary directory and its PEM file live as long as the FakeService does.
        certDir = std::make_unique<QTemporaryDir>();
        QFile file(certDir->filePath(QStringLiteral("fake-service-ca.pem")));
        if (cert.certificatePem.isEmpty() || !file.open(QIODevice::WriteOnly) ||
            file.write(cert.certificatePem) != cert.certificatePem.size()) {
            return false;
        }
    }
    // The server is made on this thread and moved before the thread starts.
    server = new Server(options, shared, options.tls ? &cert : nullptr);
    server->moveToThread(thread.get());
    thread->start();
    bool listening = false;
    // Listening runs on the fake's thread; the blocking call keeps the captured locals valid and
    // makes the port known on return.
    QMetaObject::invokeMethod(
        server,
        [&] {
            listening = server->listen(QHostAddress::LocalHost, options.port);
            // With port 0 the system picks a free port, and serverPort reports it.
            listenPort = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    return listening;
}

quint16 FakeService::port() const
{
    return listenPort;
}

QString FakeService::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(options.tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(listenPort);
}

QString FakeService::certificateFile() const
{
    return certDir ? certDir->filePath(QStringLiteral("fake-service-ca.pem")) : QString();
}

void FakeService::setRoute(const QByteArray& path, Handler handler)
{
    QMutexLocker lock(&shared->mutex);
    // A new route for a path replaces any earlier one.
    shared->routes.insert(path, std::move(handler));
}

void FakeService::setRoute(const QByteArray& path, const FakeReply& reply)
{
    // Every request to the path gets a copy of this reply, held flag and tag included.
    setRoute(path, [reply](const FakeServiceRequest&) { return reply; });
}

void FakeService::releaseHeld()
{
    // Queued, so this returns before any held reply is written; waitForAnswers observes the
    // outcome.
    QMetaObject::invokeMethod(
        server, [this] { server->releaseHeld([](const FakeReply&) { return true; }); }, Qt::QueuedConnection);
}

void FakeService::releaseHeld(int tag)
{
    QMetaObject::invokeMethod(
        server, [this, tag] { server->releaseHeld([tag](const FakeReply& reply) { return reply.heldTag == tag; }); },
        Qt::QueuedConnection);
}

QList<FakeServiceRequest> FakeService::requests() const
{
    QMutexLocker lock(&shared->mutex);
    return shared->requests;
}

bool FakeService::waitForRequests(int count, int timeoutMs) const
{
    // The predicate runs with the mutex held, inside waitFor.
    return shared->waitFor([&] { return shared->requests.size() >= count; }, timeoutMs);
}

bool FakeService::waitForAnswers(int count, int timeoutMs) const
{
    return shared->waitFor([&] { return shared->answers >= count; }, timeoutMs);
}
