// The housekeeping replies of a hostile service: notes and certificates of
// a megabyte of escaped line breaks are read at once on the main thread.
#include "app/update/UpdateReplies.h"
#include "foundation/long_text_limit.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <string>

namespace {

// A megabyte of backslash-n pairs, as the service writes line breaks.
std::string escapedBreaks()
{
    std::string text;
    text.reserve(long_text::kMegabyte);
    while (text.size() < long_text::kMegabyte) {
        text += "\\n";
    }
    return text;
}

// In a JSON string a backslash is written twice.
std::string jsonEscaped(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

} // namespace

TEST(UpdateRepliesLongText, NotesOfAMegabyteOfLineBreaksAreReadAtOnce)
{
    const std::string body = R"({"code":"200","data":{"is_update":2,"download_url":"https://dl.example/x",)"
                             R"("upgrade_point":")" +
                             jsonEscaped(escapedBreaks()) + R"("}})";
    UpdateOffer offer;
    const auto took = long_text::timed([&] { offer = parseUpdateReply(body); });
    EXPECT_LT(took, long_text::kLimit) << "reading took " << took.count() << " ms";
    EXPECT_EQ(offer.kind, UpdateOffer::Kind::Forced);
    EXPECT_EQ(offer.notes, std::string(long_text::kMegabyte / 2, '\n'));
}

TEST(UpdateRepliesLongText, ACertificateOfAMegabyteOfLineBreaksIsReadAtOnce)
{
    const std::string base64 = QByteArray::fromStdString(escapedBreaks()).toBase64().toStdString();
    const std::string key = QByteArray("KEY\\nKEY").toBase64().toStdString();
    const std::string body = R"({"code":"200","data":{"is_update":1,"version":"9","base64_cert":")" + base64 +
                             R"(","base64_pri_cert":")" + key + R"("}})";
    CertificateOffer offer;
    const auto took = long_text::timed([&] { offer = parseCertificateReply(body); });
    EXPECT_LT(took, long_text::kLimit) << "reading took " << took.count() << " ms";
    EXPECT_TRUE(offer.offered);
    EXPECT_EQ(offer.certificatePem, std::string(long_text::kMegabyte / 2, '\n'));
    EXPECT_EQ(offer.keyPem, "KEY\nKEY");
}
