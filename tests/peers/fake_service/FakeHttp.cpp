/*
 * Parses one HTTP/1.1 request from bytes that arrive in pieces, and builds the head of an answer.
 * FakeHttpParser::feed keeps every chunk in one buffer and waits for the blank line. It then lets
 * parseHead split the request line and headers into a FakeHttpRequest once, and waits until
 * Content-Length body bytes follow the head. The header lookups scan the stored pairs in arrival
 * order, and fakeHttpHead writes a status line and fixed headers with whatever Content-Length the
 * caller names.
 */
#include "fake_service/FakeHttp.h"

namespace {

// A buffer this long that still holds no blank line is rejected as Malformed rather than left to
// keep growing.
constexpr int kMaxHeadBytes = 64 * 1024;
constexpr int kMaxBodyBytes = 16 * 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        // Any other code still yields a valid status line; for example, 206 gives "HTTP/1.1 206
        // Status".
        return "Status";
    }
}

} // namespace

QByteArray FakeHttpRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            // Values are stored with their leading blanks, so trimming here turns the value of
            // "Content-Length: 10" into "10".
            return h.second.trimmed();
        }
    }
    return {};
}

bool FakeHttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

FakeHttpParser::Outcome FakeHttpParser::feed(const QByteArray& data)
{
    buffer.append(data);
    // The head is parsed only once; without this guard every later chunk would append all headers
    // again.
    if (!headDone) {
        const int headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return buffer.size() > kMaxHeadBytes ? Outcome::Malformed : Outcome::NeedMore;
        }
        const Outcome head = parseHead(headEnd);
        if (head != Outcome::Complete) {
            return head;
        }
    }
    // A head ending at 100 gives bodyStart 104; with Content-Length 10 the request completes once
    // 114 bytes are buffered, and any bytes past that are ignored.
    if (buffer.size() - bodyStart < contentLength) {
        return Outcome::NeedMore;
    }
    parsed.body = buffer.mid(bodyStart, contentLength);
    return Outcome::Complete;
}

bool FakeHttpParser::awaitsContinue() const
{
    // True only between the head's arrival and the first body byte, and never for an empty body.
    return headDone && parsed.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 &&
           buffer.size() == bodyStart && contentLength > 0;
}

FakeHttpParser::Outcome FakeHttpParser::parseHead(int headEnd)
{
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // Trimming drops the request line's trailing CR; exactly method, target and version must
    // remain.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        return Outcome::Malformed;
    }
    parsed.method = requestLine[0];
    parsed.target = requestLine[1];
    const int query = parsed.target.indexOf('?');
    parsed.path = query < 0 ? parsed.target : parsed.target.left(query);
    for (int i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        const int colon = line.indexOf(':');
        // A line with no colon, or one that starts with it, makes the whole request Malformed.
        if (colon <= 0) {
            return Outcome::Malformed;
        }
        parsed.headers.append({line.left(colon), line.mid(colon + 1)});
    }
    bool ok = true;
    const QByteArray length = parsed.header("Content-Length");
    // An absent header means no body; a value that is not a number clears ok.
    contentLength = length.isEmpty() ? 0 : length.toInt(&ok);
    if (!ok || contentLength < 0 || contentLength > kMaxBodyBytes) {
        return Outcome::Malformed;
    }
    headDone = true;
    // Skips the four bytes of the blank line that feed found.
    bodyStart = headEnd + 4;
    return Outcome::Complete;
}

QByteArray fakeHttpHead(int status, qint64 contentLength, const QByteArray& contentType)
{
    // Content-Length comes from the caller rather than from a body, so a reply can announce more
    // bytes than it sends.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                      "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(contentLength) +
                      "\r\nConnection: close\r\n\r\n";
    return head;
}
