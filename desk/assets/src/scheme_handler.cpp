#include "travik/assets/scheme_handler.h"

#include "travik/assets/resolver.h"
#include "travik/base/diagnostics.h"

namespace travik::assets {

// Adapts the resolver to the window host's scheme handler: a failure gives a warning and a 500
// plain-text answer carrying the error message, and a success is copied into the host's response.
webshell::SchemeHandler asset_scheme_handler(const EmbeddedAssetTable& table, AssetSchemeOptions options) {
    // The table is captured by reference and must outlive the handler; the option strings are
    // moved into the closure, so the views built from them stay valid during each call.
    return [&table, options = std::move(options)](const webshell::SchemeRequest& request) {
        const ResolverOptions resolver{options.origin, options.content_security_policy, options.allow_origin};
        auto resolved = resolve_asset_request(table, request.uri, resolver);
        if (!resolved.ok()) {
            warn("[shell] {} could not be served: {}", request.uri, resolved.error().message);
            return webshell::SchemeResponse{
                500, {{"Content-Type", "text/plain; charset=utf-8"}}, resolved.error().message};
        }
        webshell::SchemeResponse response;
        response.status = resolved->status;
        for (auto& header : resolved->headers)
            response.headers.emplace_back(std::move(header.name), std::move(header.value));
        response.body.assign(resolved->body.begin(), resolved->body.end());
        return response;
    };
}

}  // namespace travik::assets
