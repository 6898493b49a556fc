#include "canon_heif_decoder.h"

#include <libde265/de265.h>

#include <climits>
#include <memory>
#include <vector>

#include "heif_atoms.h"
#include "ycbcr_to_rgb.h"

namespace {

constexpr uint32_t kLengthPrefix = 4;
constexpr uint32_t kImgdHeader = 4;  // the size of what follows, before the units

// Refuses pictures above the decoder's pixel limit before libde265 allocates
// them, then hands over to libde265's own allocator.
int guardedGetBuffer(de265_decoder_context* ctx, de265_image_spec* format, de265_image* img, void* userdata) {
  const auto* limit = static_cast<const uint64_t*>(userdata);
  if (format->width < 1 || format->height < 1 || uint64_t(format->width) * uint64_t(format->height) > *limit) return 0;
  return de265_get_default_image_allocation_functions()->get_buffer(ctx, format, img, nullptr);
}

void guardedReleaseBuffer(de265_decoder_context* ctx, de265_image* img, void*) {
  de265_get_default_image_allocation_functions()->release_buffer(ctx, img, nullptr);
}

de265_image_allocation guardedAllocation = {guardedGetBuffer, guardedReleaseBuffer};

void freeContext(de265_decoder_context* context) {
  if (context) de265_free_decoder(context);
}

using ContextPtr = std::unique_ptr<de265_decoder_context, decltype(&freeContext)>;

ContextPtr newContext(uint64_t* maxPixels, int threads) {
  ContextPtr context(de265_new_decoder(), freeContext);
  if (!context) return context;
  de265_set_image_allocation_functions(context.get(), &guardedAllocation, maxPixels);
  // A picture with decoding errors is no preview.
  de265_set_parameter_bool(context.get(), DE265_DECODER_PARAM_SUPPRESS_FAULTY_PICTURES, 1);
  de265_start_worker_threads(context.get(), threads);
  return context;
}

}  // namespace

bool push_to_de265(de265_decoder_context* decoder, const uint8_t* bytes, uint32_t length) {
  if (!decoder || (!bytes && length > 0)) return false;
  uint64_t offset = 0;
  while (length - offset > kLengthPrefix) {
    const uint32_t unitLength = size4(bytes + offset);
    offset += kLengthPrefix;
    if (unitLength > length - offset || unitLength > uint32_t(INT_MAX)) return false;
    if (unitLength > 0 && de265_push_NAL(decoder, bytes + offset, static_cast<int>(unitLength), 0, nullptr) != DE265_OK)
      return false;
    offset += unitLength;
  }
  return true;
}

bool canon_heif_decoder::parse_heif_preview(const uint8_t* data, uint32_t length, int outputBits, int cropRows,
                                            bool alpha, heif_decoder_rgbimage& out) {
  if (!data) return false;
  // Every block is a stream of its own, in a context of its own: no parameter
  // set, picture or end-of-stream state of an earlier block can reach it (a
  // reset keeps the parameter sets, which a block without its own would use).
  const ContextPtr context = newContext(&maxPixels, kDecodingThreads);
  if (!context || !decode(context.get(), data, length, outputBits, alpha, out)) return false;
  if (cropRows > 0 && cropRows < out.height) out.height -= cropRows;
  return true;
}

bool canon_heif_decoder::decode(de265_decoder_context* context, const uint8_t* data, uint32_t length, int outputBits,
                                bool alpha, heif_decoder_rgbimage& out) {
  const std::vector<image_atom_t> atoms = getAtoms(data, length);
  const int hvcC = find_atom(atoms, fourcc("hvcC"));
  const int imgd = find_atom(atoms, fourcc("IMGD"));
  const int colr = find_atom(atoms, fourcc("colr"));
  if (hvcC < 0 || imgd < 0) return false;
  if (colr >= 0) out.colorProfile.parsefrom(atoms[colr].payload, atoms[colr].payloadLength);

  // The configuration normally carries the parameter sets; one that lists none
  // leaves them to the picture data, and a picture without them decodes to nothing.
  const std::vector<uint8_t> parameterSets = readhvcC(atoms[hvcC].payload, atoms[hvcC].payloadLength);
  if (!push_to_de265(context, parameterSets.data(), uint32_t(parameterSets.size()))) return false;
  const image_atom_t& picture = atoms[imgd];
  if (picture.payloadLength < kImgdHeader ||
      !push_to_de265(context, picture.payload + kImgdHeader, picture.payloadLength - kImgdHeader))
    return false;
  if (de265_flush_data(context) != DE265_OK) return false;

  // Decode until the picture is out; a stall or an error without a picture
  // ends the attempt.
  int more = 1;
  while (more && !de265_peek_next_picture(context)) {
    if (!de265_isOK(de265_decode(context, &more))) break;
  }
  const de265_image* image = de265_get_next_picture(context);
  if (!image) return false;

  ycbcr_planes planes;
  planes.chromaFormat = de265_get_chroma_format(image);
  if (planes.chromaFormat == de265_chroma_mono) return false;
  planes.width = de265_get_image_width(image, 0);
  planes.height = de265_get_image_height(image, 0);
  planes.chromaWidth = de265_get_image_width(image, 1);
  planes.chromaHeight = de265_get_image_height(image, 1);
  if (uint64_t(planes.width) * uint64_t(planes.height) > maxPixels) return false;
  for (int c = 0; c < 3; ++c) {
    planes.bits[c] = de265_get_bits_per_pixel(image, c);
    planes.planes[c] = de265_get_image_plane(image, c, &planes.strides[c]);
  }
  if (de265_get_image_width(image, 2) != planes.chromaWidth || de265_get_image_height(image, 2) != planes.chromaHeight)
    return false;
  return convert_ycbcr_to_rgb(planes, outputBits, alpha, out);
}
