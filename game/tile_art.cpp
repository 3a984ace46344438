// Placeholder: not built yet.
#include "game/tile_art.h"

namespace kavro::game {
void InitTileArt() {}
TTileArt TileArt;
}  // namespace kavro::game
