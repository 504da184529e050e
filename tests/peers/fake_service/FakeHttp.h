#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Just enough HTTP/1.1 for a fake peer: one request per connection, a body
// only by Content-Length, every answer closes the connection.
struct FakeHttpRequest {
    QByteArray method;
    QByteArray target; // as sent, query included
    QByteArray path;   // target without the query
    // Header lines exactly as sent (name and value split at the first ':',
    // the value's leading blanks kept), in arrival order.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // First header of that name (case-insensitive), value trimmed; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

class FakeHttpParser {
public:
    enum class Outcome { NeedMore, Complete, Malformed };

    // Appends data; Complete once a whole request has arrived.
    Outcome feed(const QByteArray& data);
    const FakeHttpRequest& request() const { return parsed; }
    // The head has arrived and asks for "100 Continue" before its body.
    bool awaitsContinue() const;

private:
    Outcome parseHead(int headEnd);

    QByteArray buffer;
    FakeHttpRequest parsed;
    bool headDone = false;
    int bodyStart = 0;
    int contentLength = 0;
};

// The status line and headers of an answer (always "Connection: close").
QByteArray fakeHttpHead(int status, qint64 contentLength, const QByteArray& contentType = "text/plain; charset=utf-8");
