#pragma once
// Baseline JPEG encoding (libjpeg-turbo) of preview renderings, for the previews
// and thumbnails raw files embed.

#include <cstdint>
#include <vector>

#include "forge_shot.h"
#include "frame_synth.h"
#include "preview_rendering.h"

namespace forge {

// Encodes an RGB rendering at 8 bits per sample. Throws std::runtime_error when
// the encoder fails.
std::vector<uint8_t> encodeJpeg(const RgbImage& image, int quality = 90);

// Renders the shot's visible area of `frame` at width x height and encodes it.
std::vector<uint8_t> makeJpegPreview(const ForgeFrame& frame, const ForgeShot& shot, int width, int height,
                                     int quality = 90);

}  // namespace forge
