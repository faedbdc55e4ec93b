// The web UI's embedded asset table, generated at build time from the web UI's build output (or, in a
// build configured with TRAVIK_EMBED_WEB_UI=OFF, from a one-page placeholder). Link
// `travik_desk_web_ui` to get it.
//
// Thread safety: immutable data; any thread may read it.
#pragma once

#include "travik/assets/asset_table.h"

namespace travik::assets {

const EmbeddedAssetTable& web_ui_table();

}  // namespace travik::assets
