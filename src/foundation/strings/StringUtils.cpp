/*
 * Gives Qt-typed forms of the text helpers. QString arguments become UTF-8 bytes and go to
 * NavStringUtils or gbk, and the results come back as QString or QByteArray. hash256 and md5
 * compute their results directly with Qt's hash classes.
 */
#include "foundation/strings/StringUtils.h"

#include "foundation/strings/GbkConverter.h"
#include "foundation/strings/NavStringUtils.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace {

// The UTF-8 bytes of a QString as NavStringUtils takes them.
std::string utf8Of(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace

std::string StringUtils::hash256(const char* data, const std::string& key)
{
    // Message and key both end at their first zero byte, and a null data is hashed as empty; the
    // result is HMAC-SHA256 in Base64.
    const QByteArray message(data ? data : "");
    const QByteArray keyBytes(key.c_str());
    return QMessageAuthenticationCode::hash(message, keyBytes, QCryptographicHash::Sha256).toBase64().toStdString();
}

std::vector<unsigned char> StringUtils::decodeBase64(const char* base64)
{
    // Qt's lenient decoder skips every character outside the alphabet,
    // "=" included, which is what stored and received texts need.
    const QByteArray decoded = QByteArray::fromBase64(QByteArray(base64 ? base64 : ""));
    // Copies the decoded bytes out; a null input gives an empty vector.
    return std::vector<unsigned char>(decoded.cbegin(), decoded.cend());
}

bool StringUtils::gbk2utf8(const char* in, char* out, std::size_t len)
{
    return gbk::toUtf8(in, out, len);
}

QString StringUtils::gbk2Utf8String(const char* in, std::size_t len)
{
    // fromStdString reads the converted bytes as UTF-8.
    return QString::fromStdString(gbk::toUtf8String(in, len));
}

QString StringUtils::md5(const QString& text)
{
    // toLatin1 turns characters outside Latin-1 into '?', so such a text is hashed as if it held
    // '?' there.
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex());
}

QString StringUtils::getUUid()
{
    return QString::fromStdString(NavStringUtils::getUUid());
}

QString StringUtils::aesCBCPKCS5PADDINGEncode(const QString& plain, const QString& key, const QString& iv)
{
    // Base64 is plain ASCII, so reading it as Latin-1 keeps it exact.
    return QString::fromLatin1(aesCBCPKCS5PADDINGEncode2Byte(plain, key, iv));
}

QByteArray StringUtils::aesCBCPKCS5PADDINGEncode2Byte(const QString& plain, const QString& key, const QString& iv)
{
    return QByteArray::fromStdString(
        NavStringUtils::aesCBCPKCS5PADDINGEncode2Byte(utf8Of(plain), utf8Of(key), utf8Of(iv)));
}

QString StringUtils::aesCBCPKCS5PADDINGDecode(const QString& base64Cipher, const QString& key, const QString& iv)
{
    // fromStdString reads the deciphered bytes as UTF-8.
    return QString::fromStdString(
        NavStringUtils::aesCBCPKCS5PADDINGDecode(utf8Of(base64Cipher), utf8Of(key), utf8Of(iv)));
}
