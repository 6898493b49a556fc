/*
 * Fills the IFD0, EXIF and GPS directories from a ForgeShot, mostly with fixed values.
 * makeTiffBlock wraps any single directory into a standalone TIFF block by writing it as the only
 * IFD with no blobs, and the CMT builders use it for each directory, including the Canon maker
 * note. The CR2 writer also uses the directory builders for the file's own chain, where it adds
 * the image entries itself.
 */
#include "canon_tiff_blocks.h"

#include "canon_maker_note.h"

namespace forge {

twindle::TiffIfd makePrimaryIfd(const ForgeShot& shot) {
  twindle::TiffIfd ifd;
  ifd.setAscii(tiff_tag::kMake, shot.make);
  ifd.setAscii(tiff_tag::kModel, shot.model);
  ifd.setShort(tiff_tag::kOrientation, shot.orientation);
  // 72 pixels per unit in both directions, with ResolutionUnit 2, which TIFF defines as inches.
  ifd.setRational(tiff_tag::kXResolution, {72, 1});
  ifd.setRational(tiff_tag::kYResolution, {72, 1});
  ifd.setShort(tiff_tag::kResolutionUnit, 2);
  if (!shot.software.empty()) ifd.setAscii(tiff_tag::kSoftware, shot.software);
  ifd.setAscii(tiff_tag::kDateTime, shot.dateTime);
  if (!shot.artist.empty()) ifd.setAscii(tiff_tag::kArtist, shot.artist);
  if (!shot.copyright.empty()) ifd.setAscii(tiff_tag::kCopyright, shot.copyright);
  return ifd;
}

twindle::TiffIfd makeExifIfd(const ForgeShot& shot) {
  twindle::TiffIfd ifd;
  ifd.setRational(tiff_tag::kExposureTime, shot.exposureTime);
  ifd.setRational(tiff_tag::kFNumber, shot.fNumber);
  ifd.setShort(tiff_tag::kExposureProgram, 1);  // manual
  ifd.setShort(tiff_tag::kIsoSpeed, shot.iso);
  // ExifVersion is four ASCII bytes stored as UNDEFINED, not as a terminated string.
  ifd.setUndefined(tiff_tag::kExifVersion, {'0', '2', '3', '1'});
  ifd.setAscii(tiff_tag::kDateTimeOriginal, shot.dateTime);
  ifd.setAscii(tiff_tag::kDateTimeDigitized, shot.dateTime);
  ifd.setSRational(tiff_tag::kExposureBias, {0, 1});
  ifd.setShort(tiff_tag::kMeteringMode, 5);  // pattern
  ifd.setShort(tiff_tag::kFlash, 16);        // off, did not fire
  ifd.setRational(tiff_tag::kFocalLength, shot.focalLength);
  ifd.setShort(tiff_tag::kColorSpace, 1);
  // The EXIF picture size is the aspect crop, not the raw size.
  ifd.setShort(tiff_tag::kPixelXDimension, static_cast<uint16_t>(shot.cropWidth));
  ifd.setShort(tiff_tag::kPixelYDimension, static_cast<uint16_t>(shot.cropHeight));
  // The serial number is written here as decimal text, while the maker note carries it as a LONG.
  ifd.setAscii(tiff_tag::kBodySerialNumber, std::to_string(shot.bodySerial));
  if (!shot.lensModel.empty()) ifd.setAscii(tiff_tag::kLensModel, shot.lensModel);
  return ifd;
}

// The shot is not read. The GPS IFD holds only its version entry, 2.3.0.0.
twindle::TiffIfd makeGpsIfd(const ForgeShot&) {
  twindle::TiffIfd ifd;
  ifd.setBytes(tiff_tag::kGpsVersionId, {2, 3, 0, 0});
  return ifd;
}

std::vector<uint8_t> makeTiffBlock(const twindle::TiffIfd& ifd) {
  // A default-constructed writer, one IFD and no blobs. Only the bytes of the resulting layout are
  // kept, so the IFD sits at the block's standard offset.
  return twindle::TiffWriter().write({ifd}, {}).bytes;
}

std::vector<uint8_t> makeCmt1Block(const ForgeShot& shot) {
  return makeTiffBlock(makePrimaryIfd(shot));
}

std::vector<uint8_t> makeCmt2Block(const ForgeShot& shot) {
  return makeTiffBlock(makeExifIfd(shot));
}

std::vector<uint8_t> makeCmt3Block(const ForgeShot& shot) {
  return makeTiffBlock(makeCanonMakerNote(shot));
}

std::vector<uint8_t> makeCmt4Block(const ForgeShot& shot) {
  return makeTiffBlock(makeGpsIfd(shot));
}

}  // namespace forge
