/*
 * Turns decoded Y'CbCr planes into an interleaved RGB or RGBA raster in out.pixels.
 * convert_ycbcr_to_rgb checks depths and plane sizes and sizes the buffer. It then takes the
 * matrix from the nclx profile already in out.colorProfile through conversionFor, and runs
 * convertRows with sample and output types chosen by the depths. Each pixel pairs its luma with
 * the nearest chroma sample, applies YCgCo, identity or Kr/Kb factors, clamps to n bits and shifts
 * to the output depth.
 */
#include "ycbcr_to_rgb.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ycbcr_coefficients.h"

namespace {

enum class Matrix { Identity, YCgCo, Kr_Kb };

struct Conversion {
  Matrix matrix = Matrix::Kr_Kb;
  bool fullRange = true;
  YCbCr_to_RGB_coefficients k = YCbCr_to_RGB_coefficients::defaults();
};

// Anything but an nclx profile keeps BT.601 at full range. Matrix code 0 selects identity (GBR)
// and 8 selects YCgCo, and codes with no valid Kr/Kb also keep BT.601.
Conversion conversionFor(const mp4_color_profile& profile) {
  Conversion c;
  if (profile.profileKind != 1) return c;
  c.fullRange = profile.fullRange;
  if (profile.matrixCoefficients == 0) {
    c.matrix = Matrix::Identity;
  } else if (profile.matrixCoefficients == 8) {
    c.matrix = Matrix::YCgCo;
  } else {
    const YCbCr_to_RGB_coefficients k =
        get_YCbCr_to_RGB_coefficients(profile.matrixCoefficients, profile.colourPrimaries);
    if (k.valid) c.k = k;
  }
  return c;
}

template <typename In>
inline int sampleAt(const uint8_t* row, int x) {
  In v;
  std::memcpy(&v, row + static_cast<size_t>(x) * sizeof(In), sizeof(In));
  return v;
}

// `In` is the plane sample type, `Out` the output channel type; `shiftLeft`
// and `shiftRight` bring n-bit values to the output depth.
template <typename In, typename Out>
void convertRows(const ycbcr_planes& in, const Conversion& c, int channels, int shiftLeft, int shiftRight,
                 heif_decoder_rgbimage& out) {
  const int n = in.bits[0];
  const int max = (1 << n) - 1;
  const int half = 1 << (n - 1);
  // Limited-range black level, 16 scaled to n bits: 64 at 10 bits.
  const float lumaOffset = float(16 << (n - 8));
  const Out opaque = static_cast<Out>(~Out(0));
  const int xShift = in.chromaFormat == 3 ? 0 : 1;
  const int yShift = in.chromaFormat == 1 ? 1 : 0;
  auto clampToRange = [max](int v) { return std::clamp(v, 0, max); };
  // Shifts the clamped n-bit value to the output depth: 10-bit 1023 with shiftLeft 6 becomes
  // 65472, and with shiftRight 2 it becomes 255.
  auto store = [&](Out* p, int v) { *p = static_cast<Out>((v << shiftLeft) >> shiftRight); };

  for (int y = 0; y < in.height; ++y) {
    const uint8_t* rowY = in.planes[0] + static_cast<size_t>(y) * in.strides[0];
    const uint8_t* rowCb = in.planes[1] + static_cast<size_t>(y >> yShift) * in.strides[1];
    const uint8_t* rowCr = in.planes[2] + static_cast<size_t>(y >> yShift) * in.strides[2];
    Out* dst = reinterpret_cast<Out*>(out.pixels.data() + static_cast<size_t>(y) * in.width * channels * sizeof(Out));
    for (int x = 0; x < in.width; ++x, dst += channels) {
      const int Y = sampleAt<In>(rowY, x);
      const int Cb = sampleAt<In>(rowCb, x >> xShift);
      const int Cr = sampleAt<In>(rowCr, x >> xShift);
      int r, g, b;
      if (c.matrix == Matrix::YCgCo) {
        const int cg = Cb - half, co = Cr - half, t = Y - cg;
        r = clampToRange(t + co);
        g = clampToRange(Y + cg);
        b = clampToRange(t - co);
      } else if (c.matrix == Matrix::Identity) {
        if (c.fullRange) {
          r = Cr, g = Y, b = Cb;
        } else {
          // Limited-range GBR uses the luma range for all three components.
          auto expand = [&](int v) { return clampToRange(static_cast<int>((v - lumaOffset) * 1.1689f)); };
          r = expand(Cr), g = expand(Y), b = expand(Cb);
        }
      } else {
        float yy = float(Y), cb = float(Cb - half), cr = float(Cr - half);
        if (!c.fullRange) {
          // 1.1689 and 1.1429 are 256/219 and 256/224, stretching the limited luma and chroma
          // spans toward the full range.
          yy = (yy - lumaOffset) * 1.1689f;
          cb *= 1.1429f;
          cr *= 1.1429f;
        }
        r = clampToRange(static_cast<int>(yy + c.k.r_cr * cr));
        g = clampToRange(static_cast<int>(yy + c.k.g_cb * cb + c.k.g_cr * cr));
        b = clampToRange(static_cast<int>(yy + c.k.b_cb * cb));
      }
      store(dst, r);
      store(dst + 1, g);
      store(dst + 2, b);
      if (channels == 4) dst[3] = opaque;
    }
  }
}

bool planesCoverPicture(const ycbcr_planes& in, int bytesPerSample) {
  if (in.width < 1 || in.height < 1) return false;
  // Chroma is half width unless 4:4:4 and half height only for 4:2:0, rounded up, so 5 luma
  // columns need 3 chroma columns.
  const int needWidth = in.chromaFormat == 3 ? in.width : (in.width + 1) / 2;
  const int needHeight = in.chromaFormat == 1 ? (in.height + 1) / 2 : in.height;
  if (in.chromaWidth < needWidth || in.chromaHeight < needHeight) return false;
  for (int c = 0; c < 3; ++c) {
    const int rowSamples = c == 0 ? in.width : needWidth;
    if (!in.planes[c] || in.strides[c] < int64_t{rowSamples} * bytesPerSample) return false;
  }
  return true;
}

}  // namespace

bool convert_ycbcr_to_rgb(const ycbcr_planes& in, int outputBits, bool alpha, heif_decoder_rgbimage& out) {
  if (in.chromaFormat < 1 || in.chromaFormat > 3) return false;
  const int d = in.bits[0];
  if (d < 8 || d > 16 || in.bits[1] != d || in.bits[2] != d) return false;
  const bool deep = d >= 9;
  // 16-bit output needs deep samples and a request above 8 bits; 8-bit samples always give 8-bit
  // output.
  const bool sixteenOut = deep && outputBits >= 9;
  if (!planesCoverPicture(in, deep ? 2 : 1)) return false;

  const int channels = alpha ? 4 : 3;
  const int outBytes = sixteenOut ? 2 : 1;
  try {
    // Zero-filled; a failed allocation becomes false instead of a thrown bad_alloc.
    out.pixels.assign(static_cast<size_t>(in.width) * in.height * channels * outBytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Bits per channel times 8 plus the channel count, e.g. 16*8+4 = 132 for 16-bit RGBA.
  out.pixelFormat = (sixteenOut ? 16 : 8) * 8 + channels;
  out.width = in.width;
  out.height = in.height;
  // out.colorProfile must be set before this call; without an nclx profile BT.601 applies.
  const Conversion c = conversionFor(out.colorProfile);
  if (sixteenOut)
    convertRows<uint16_t, uint16_t>(in, c, channels, 16 - d, 0, out);
  else if (deep)
    convertRows<uint16_t, uint8_t>(in, c, channels, 0, d - 8, out);
  else
    convertRows<uint8_t, uint8_t>(in, c, channels, 0, 0, out);
  return true;
}
