/*
 * Implements the NavStringUtils helpers on Qt and on the aes_cbc and gbk functions. Most text
 * arguments are first cut at their first zero byte, through untilZero or c_str. The cipher pair
 * turns the AES bytes into Base64 and back. The encoding helpers pass text through Qt's UTF-8
 * conversion, so invalid bytes are replaced before encoding.
 */
#include "foundation/strings/NavStringUtils.h"

#include "foundation/strings/AesCbc.h"
#include "foundation/strings/GbkConverter.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QUrl>
#include <QUuid>


namespace {

// Several operations look at their argument only up to its first zero byte.
std::string untilZero(const std::string& s)
{
    return std::string(s.c_str());
}

std::string hexDigest(const std::string& text, QCryptographicHash::Algorithm algorithm)
{
    const std::string bytes = untilZero(text);
    // fromRawData wraps the bytes without copying them; bytes lives until the hash has been
    // computed.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size())), algorithm);
    // toHex gives two lower-case digits per byte.
    return digest.toHex().toStdString();
}

// Reading the bytes as UTF-8 replaces every invalid sequence by U+FFFD.
QByteArray normalizedUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size())).toUtf8();
}

} // namespace

std::string NavStringUtils::sha256(const std::string& text)
{
    return hexDigest(text, QCryptographicHash::Sha256);
}

std::string NavStringUtils::md5(const std::string& text)
{
    return hexDigest(text, QCryptographicHash::Md5);
}

std::string NavStringUtils::getUUid()
{
    // The Id128 form has no braces or dashes.
    return QUuid::createUuid().toString(QUuid::Id128).toStdString();
}

std::string NavStringUtils::aesCBCPKCS5PADDINGEncode(const std::string& plain, const std::string& key,
                                                     const std::string& iv)
{
    // Identical to aesCBCPKCS5PADDINGEncode2Byte.
    return aesCBCPKCS5PADDINGEncode2Byte(plain, key, iv);
}

std::string NavStringUtils::aesCBCPKCS5PADDINGEncode2Byte(const std::string& plain, const std::string& key,
                                                          const std::string& iv)
{
    const std::string cipher = aes_cbc::encrypt(untilZero(plain), untilZero(key), untilZero(iv));
    // An empty cipher text means aes_cbc failed, for example on an IV that is not 16 bytes after
    // cutting, so no Base64 is produced.
    if (cipher.empty()) {
        return {};
    }
    return QByteArray(cipher.data(), static_cast<int>(cipher.size())).toBase64().toStdString();
}

std::string NavStringUtils::aesCBCPKCS5PADDINGDecode(const std::string& base64Cipher, const std::string& key,
                                                     const std::string& iv)
{
    // The Base64 text ends at its first zero byte; the decoded bytes may hold zeros and
    // toStdString keeps them whole.
    const QByteArray cipher = QByteArray::fromBase64(QByteArray(base64Cipher.c_str()));
    const std::string plain = aes_cbc::decryptRaw(cipher.toStdString(), untilZero(key), untilZero(iv));
    // The padding comes off first and the text is then cut at its first zero byte, so a zero
    // inside the plain text also ends the result.
    return untilZero(aes_cbc::removeLenientPadding(plain));
}

std::string NavStringUtils::base64QString(const std::string& text)
{
    return normalizedUtf8(text).toBase64().toStdString();
}

std::string NavStringUtils::urlEncode(const std::string& text)
{
    // Qt's unreserved set beside letters and digits is exactly "-._~".
    return QUrl::toPercentEncoding(QString::fromUtf8(normalizedUtf8(text))).toStdString();
}

bool NavStringUtils::gbk2utf8(const char* in, char* out, std::size_t len)
{
    return gbk::toUtf8(in, out, len);
}

std::string NavStringUtils::gbk2Utf8String(const char* in, std::size_t len)
{
    return gbk::toUtf8String(in, len);
}
