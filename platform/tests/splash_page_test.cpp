/*
 * Checks that the splash page response is one fixed document. It must have status 200, exactly two
 * headers in a set order, a body equal byte for byte to the expected text, and no script element.
 * The test also checks the splash URL constant.
 */
#include "travik/platform/splash_page.h"

#include <gtest/gtest.h>

#include <string>

namespace travik::platform {
namespace {

TEST(SplashPage, IsTheFixedScriptFreeDocument) {
    const auto response = splash_page_response();
    EXPECT_EQ(response.status, 200);
    ASSERT_EQ(response.headers.size(), 2u);
    EXPECT_EQ(response.headers[0].first, "Content-Type");
    EXPECT_EQ(response.headers[0].second, "text/html; charset=utf-8");
    EXPECT_EQ(response.headers[1].first, "Content-Security-Policy");
    // `default-src 'none'` blocks every kind of resource, while `style-src 'unsafe-inline'` still
    // allows the inline style attributes that the body uses.
    EXPECT_EQ(response.headers[1].second, "default-src 'none'; style-src 'unsafe-inline'");

    // The byte count is checked separately from the text comparison below, so any added or removed
    // byte fails here too.
    EXPECT_EQ(response.body.size(), 360u);
    EXPECT_EQ(
        std::string(response.body),
        "<!doctype html>\n"
        "<html lang=\"pt-BR\">\n"
        "  <head>\n"
        "    <meta charset=\"utf-8\" />\n"
        "    <title>Oxlen</title>\n"
        "  </head>\n"
        "  <body style=\"background:#0d1117;color:#8b949e;font-family:system-ui,-apple-system,sans-serif;"
        "display:flex;align-items:center;justify-content:center;height:100vh;margin:0\">\n"
        "    <p style=\"font-size:15px\">Preparando o ambiente\xE2\x80\xA6</p>\n"
        "  </body>\n"
        "</html>\n");
    EXPECT_EQ(response.body.find("<script"), std::string_view::npos);
    EXPECT_EQ(kSplashUrl, "travik-splash://localhost");
}

}  // namespace
}  // namespace travik::platform
