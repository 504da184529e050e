#pragma once

#include "fake_service/FakeHttp.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

// What the fake found in an enciphered service request.
struct FakeEnvelopeCheck {
    bool present = false; // the body is a form with a Cipher field
    QList<QByteArray> fieldOrder;
    QByteArray appId, cipher, sign, state, timestamp;
    bool appIdOk = false;
    bool signOk = false;
    bool stateWellFormed = false; // 16 lower-case hex digits, the UUID's version digit '4' at 12
    bool timestampFresh = false;  // UTC+8 and within the allowed skew of now
    bool cipherEncoded = false;   // Cipher was fully percent-encoded
    bool deciphered = false;
    QByteArray key;
    QByteArray plainJson;

    bool accepted() const { return present && appIdOk && signOk && deciphered; }
};

struct FakeServiceRequest {
    FakeHttpRequest http;
    FakeEnvelopeCheck envelope;
};

// One scripted answer.
struct FakeReply {
    enum class Delivery {
        Whole,              // head and body, then close
        HeadThenClose,      // head announcing more body than follows, then close
        Drip,               // head, then one byte per interval, never finishing
        Silent,             // read the request and never answer
        CloseWithoutAnswer, // close as soon as the request has arrived
    };

    int status = 200;
    QByteArray body;
    bool encipher = false; // body is JSON to encipher under the request's key and state
    Delivery delivery = Delivery::Whole;
    int dripIntervalMs = 0;
    bool held = false; // kept back until FakeService::releaseHeld
    int heldTag = 0;   // which FakeService::releaseHeld(tag) sends it

    static FakeReply text(int status, const QByteArray& body);
    // 200 with the reply JSON enciphered the way the service does.
    static FakeReply enciphered(const QByteArray& json);
    static FakeReply truncated(int status);
    static FakeReply drip(int intervalMs);
    static FakeReply silent();
    static FakeReply closeWithoutAnswer();
    FakeReply& hold(int tag = 0)
    {
        held = true;
        heldTag = tag;
        return *this;
    }
};

// The cloud service on 127.0.0.1, for tests: a QTcpServer on its own thread
// that checks and deciphers the enciphered requests, records every request,
// and answers each path with a scripted reply. Paths without a script get
// the service's usual good answers.
class FakeService {
public:
    struct Options {
        QByteArray appId;
        QByteArray appSecret;
        bool tls = false;
        int allowedClockSkewSec = 300;
        quint16 port = 0; // 0: any free port
    };
    // The application id and secret of this build.
    static Options buildOptions();

    explicit FakeService(Options options = buildOptions());
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    // Listens on 127.0.0.1 (a free port unless one is given); false when that fails.
    bool start();
    quint16 port() const;
    // "http://127.0.0.1:<port>", or https for a TLS fake.
    QString baseUrl() const;
    // The PEM file of a TLS fake's certificate (its own CA).
    QString certificateFile() const;

    using Handler = std::function<FakeReply(const FakeServiceRequest&)>;
    // The handler runs on the fake's thread.
    void setRoute(const QByteArray& path, Handler handler);
    void setRoute(const QByteArray& path, const FakeReply& reply);

    // Sends every held reply.
    void releaseHeld();
    // Sends the held replies of that tag only, so a test picks the order
    // in which a client's requests are answered.
    void releaseHeld(int tag);

    QList<FakeServiceRequest> requests() const;
    bool waitForRequests(int count, int timeoutMs) const;
    // Waits until that many answers have been written and their connections closed.
    bool waitForAnswers(int count, int timeoutMs) const;

    struct Shared;

private:
    class Server;
    Options options;
    std::shared_ptr<Shared> shared;
    std::unique_ptr<QThread> thread;
    Server* server = nullptr; // lives on thread
    std::unique_ptr<QTemporaryDir> certDir;
    quint16 listenPort = 0;
};
