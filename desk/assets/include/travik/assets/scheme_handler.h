// The asset scheme of the window host over an embedded asset table: every request on the asset origin is
// answered by the resolver (rules in resolver.h), with the content security policy on HTML pages.
//
// Thread safety: the handler may run on several of the window host's threads at once; it reads only
// immutable data.
#pragma once

#include <string>

#include "travik/assets/asset_table.h"
#include "travik/webshell/application.h"

namespace travik::assets {

struct AssetSchemeOptions {
    std::string origin;  // "travik://localhost"
    std::string content_security_policy;
    std::string allow_origin;  // the "Access-Control-Allow-Origin" value
};

// A table that fails to answer (a defect of the build: no "/index.html", undecodable bytes) gives status
// 500 and a "[shell]" warning naming the URL.
webshell::SchemeHandler asset_scheme_handler(const EmbeddedAssetTable& table, AssetSchemeOptions options);

}  // namespace travik::assets
