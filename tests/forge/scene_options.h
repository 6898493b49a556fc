#pragma once
// The frame the scene tests draw their scenes on: small enough to synthesize
// quickly, with a border around the visible area and a black per channel.

#include <cstdint>

#include "frame_synth.h"

namespace forge_test {

inline forge::FrameSynthOptions sceneOptions(forge::FrameScene scene, uint64_t seed) {
  forge::FrameSynthOptions o;
  o.width = 640;
  o.height = 432;
  o.visibleLeft = 16;
  o.visibleTop = 8;
  o.visibleWidth = 616;
  o.visibleHeight = 420;
  o.blacks = {2046, 2048, 2049, 2051};
  o.whiteLevel = 15823;
  o.seed = seed;
  o.scene = scene;
  return o;
}

}  // namespace forge_test
