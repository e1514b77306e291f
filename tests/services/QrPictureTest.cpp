// The picture of an outstanding QR code that the service serves to a person (and a test), read
// back by the same decoder the device's camera stand-in uses.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/media/CodeDetector.h"
#include "services/ServiceFixture.h"
#include "services/remote_auth/QrPicture.h"

namespace services_test {
namespace {

using nlohmann::json;

// The codes a picture shows, decoded from its bytes through a file.
std::vector<std::string> decoded(const std::string& bytes, const std::string& dir) {
    const std::string path = dir + "/picture.png";
    std::ofstream(path, std::ios::binary) << bytes;
    std::vector<std::string> texts;
    std::string why;
    auto codes = platform::media::CodeDetector::detectInImageFile(path, &why);
    EXPECT_TRUE(codes) << why;
    if (codes)
        for (const auto& c : *codes) texts.push_back(c->type() + " " + c->stringValue().value_or("<no text>"));
    return texts;
}

TEST_F(ServiceTest, OutstandingQrCodeAsAPictureThatTheServiceThenAccepts) {
    const std::map<std::string, std::string> admin{{"X-Admin-Secret", kAdminSecret}};
    std::string client = clientToken();
    EXPECT_EQ(call("GET", "/admin/users/bob/qrcode.png", "", "", "", admin).status, 404) << "nothing outstanding yet";

    ASSERT_EQ(call("POST", "/v1/user/enrol", client, R"({"user_id":"bob"})").status, 200);
    EXPECT_EQ(call("GET", "/admin/users/bob/qrcode.png").status, 403) << "administration only";
    Reply picture = call("GET", "/admin/users/bob/qrcode.png", "", "", "", admin);
    ASSERT_EQ(picture.status, 200);
    EXPECT_EQ(picture.response.mediaType, "image/png");
    const std::string bytes = picture.response.bodyText();
    ASSERT_EQ(bytes.substr(1, 3), "PNG");

    auto shown = decoded(bytes, dataDir.path());
    ASSERT_EQ(shown.size(), 1u);
    const std::string prefix = platform::media::MetadataObjectTypeQRCode + " ";
    ASSERT_EQ(shown[0].rfind(prefix, 0), 0u) << shown[0];
    const std::string text = shown[0].substr(prefix.size());
    EXPECT_EQ(text, service->oneTimeCodes("bob")->qrCode);
    auto inProcess = service->qrCodePicture("bob");
    ASSERT_TRUE(inProcess);
    EXPECT_EQ(std::string(inProcess->begin(), inProcess->end()), bytes);

    // The message that "sent" it names the picture, never the service's own output.
    auto sent = service->sentMessages("bob");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().channel, "QR");
    EXPECT_NE(sent.back().text.find("/admin/users/bob/qrcode.png"), std::string::npos);

    // What the picture shows is what the check accepts, once.
    Reply ok = call("POST", "/v1/authentication/qrcode", client, json{{"user_id", "bob"}, {"qr_code", text}}.dump());
    ASSERT_EQ(ok.status, 200);
    EXPECT_EQ(call("GET", "/admin/users/bob/qrcode.png", "", "", "", admin).status, 404) << "spent with the check";
    EXPECT_EQ(call("POST", "/v1/authentication/qrcode", client, json{{"user_id", "bob"}, {"qr_code", text}}.dump()).status, 400);

    // A user whose codes are SMS and e-mail has no picture.
    ASSERT_EQ(call("POST", "/v1/user/enrol", client, R"({"user_id":"alice"})").status, 200);
    EXPECT_EQ(call("GET", "/admin/users/alice/qrcode.png", "", "", "", admin).status, 404);
}

TEST(QrPicture, EncodesWhatFitsAndRefusesWhatCannot) {
    orvella::testing::TempDir dir;
    auto png = services::remote_auth::QrPicture::png("KLNX-QR-é ü 1234");
    ASSERT_TRUE(png);
    auto shown = decoded(std::string(png->begin(), png->end()), dir.path());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], platform::media::MetadataObjectTypeQRCode + " KLNX-QR-é ü 1234") << "UTF-8 survives";
    EXPECT_FALSE(services::remote_auth::QrPicture::png(""));
    EXPECT_FALSE(services::remote_auth::QrPicture::png(std::string(8000, 'x'))) << "beyond the largest QR code";
}

}  // namespace
}  // namespace services_test
