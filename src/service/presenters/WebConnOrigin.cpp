#include "service/presenters/WebConnOrigin.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace {

// scheme://host:port in lower case, with the scheme's default port filled
// in; empty for anything that is not an absolute http(s) URL with a host.
QString originOf(const QString& url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        return QString();
    }
    const int port = parsed.port(scheme == "https" ? 443 : 80);
    return scheme + "://" + parsed.host().toLower() + ":" + QString::number(port);
}

} // namespace

bool isAllowedWebConnBase(const std::string& baseUrl, const std::string& serviceBase, const std::string& allowedOrigins)
{
    const QString base = QString::fromStdString(baseUrl);
    // The transport takes anything not starting with "http" for a path under the service base.
    if (!base.startsWith(QLatin1String("http"), Qt::CaseInsensitive)) {
        return true;
    }
    const QString origin = originOf(base);
    if (origin.isEmpty()) {
        return false;
    }
    if (origin == originOf(QString::fromStdString(serviceBase))) {
        return true;
    }
    if (!origin.startsWith(QLatin1String("https://"))) {
        return false;
    }
    const QStringList allowed = QString::fromStdString(allowedOrigins).split(',', Qt::SkipEmptyParts);
    for (const QString& entry : allowed) {
        if (originOf(entry) == origin) {
            return true;
        }
    }
    return false;
}
