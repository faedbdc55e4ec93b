// The benchmark page through the window host: the same page and window size as the bare program, with the
// host's scheme handling, injected host object and command handling in between. Prints
// "first-command <monotonic ns>" when the page's first command reaches the command handler, and exits.

#include <cstdio>
#include <ctime>

#include "page.h"
#include "travik/webshell/application.h"

namespace {

long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace

int main() {
    using namespace travik::webshell;
    std::optional<AppHandle> handle;
    auto app =
        ApplicationBuilder()
            .asset_scheme("app",
                          [](const SchemeRequest&) {
                              return SchemeResponse{200,
                                                    {{"Content-Type", "text/html; charset=utf-8"}},
                                                    std::string(bench::kPage)};
                          })
            .invoke_handler([&](Invocation invocation) {
                if (invocation.command != "first_command")
                    return false;
                std::printf("first-command %lld\n", monotonic_ns());
                std::fflush(stdout);
                invocation.responder.resolve(nullptr);
                (void)handle->request_exit(0);
                return true;
            })
            .setup([&](AppHandle& app_handle) {
                handle = app_handle;
                WindowDefinition window;
                window.label = "main";
                window.url = WindowUrl::app("index.html");
                window.title = "Oxlen";
                window.inner_size = {800, 600};
                if (auto made = app_handle.create_window(window); !made)
                    std::fprintf(stderr, "the window did not open: %s\n", made.error().message.c_str());
            })
            .build();
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().message.c_str());
        return 1;
    }
    auto status = app->run(nullptr);
    handle.reset();
    return status ? *status : 1;
}
