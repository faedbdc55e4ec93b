/*
 * Serves a fixed HTML placeholder page with status 200, a UTF-8 content type, and a content
 * security policy that blocks every load while allowing only inline styles.
 */
#include "travik/platform/splash_page.h"

namespace travik::platform {
namespace {

constexpr std::string_view kBody =
    "<!doctype html>\n"
    "<html lang=\"pt-BR\">\n"
    "  <head>\n"
    "    <meta charset=\"utf-8\" />\n"
    "    <title>Oxlen</title>\n"
    "  </head>\n"
    "  <body "
    "style=\"background:#0d1117;color:#8b949e;font-family:system-ui,-apple-system,sans-serif;display:flex;"
    "align-items:center;justify-content:center;height:100vh;margin:0\">\n"
    "    <p style=\"font-size:15px\">Preparando o ambiente\u2026</p>\n"
    "  </body>\n"
    "</html>\n";

// Any edit to the page text must also update this byte count, or the build fails.
static_assert(kBody.size() == 360, "the splash page is a fixed 360-byte document");

}  // namespace

SplashResponse splash_page_response() {
    return {200,
            {{"Content-Type", "text/html; charset=utf-8"},
             {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"}},
            kBody};
}

}  // namespace travik::platform
