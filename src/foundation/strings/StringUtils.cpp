#include "foundation/strings/StringUtils.h"

#include "foundation/strings/GbkConverter.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

std::string StringUtils::hash256(const char* data, const std::string& key)
{
    const QByteArray message(data ? data : "");
    const QByteArray keyBytes(key.c_str());
    return QMessageAuthenticationCode::hash(message, keyBytes, QCryptographicHash::Sha256).toBase64().toStdString();
}

std::vector<unsigned char> StringUtils::decodeBase64(const char* base64)
{
    // Qt's lenient decoder skips every character outside the alphabet,
    // "=" included, which is what stored and received texts need.
    const QByteArray decoded = QByteArray::fromBase64(QByteArray(base64 ? base64 : ""));
    return std::vector<unsigned char>(decoded.cbegin(), decoded.cend());
}

bool StringUtils::gbk2utf8(const char* in, char* out, std::size_t len)
{
    return gbk::toUtf8(in, out, len);
}

QString StringUtils::gbk2Utf8String(const char* in, std::size_t len)
{
    return QString::fromStdString(gbk::toUtf8String(in, len));
}
