/*
 * Only constants: uint16_t tag numbers grouped by the directory they belong to, in twindle::tag
 * for TIFF, EXIF, GPS and DNG, and in twindle::canon_tag for maker-note entries.
 */
#pragma once
// Tag numbers of TIFF 6.0, EXIF 2.3 and the DNG specification, shared by the
// parsers of the raw library, the forge and the DNG writer.

#include <cstdint>

namespace twindle::tag {

// TIFF 6.0 baseline and extensions
constexpr uint16_t NewSubfileType = 0x00FE;
// TIFF calls the image height its length.
constexpr uint16_t ImageWidth = 0x0100;
constexpr uint16_t ImageLength = 0x0101;
constexpr uint16_t BitsPerSample = 0x0102;
constexpr uint16_t Compression = 0x0103;
constexpr uint16_t PhotometricInterpretation = 0x0106;
constexpr uint16_t ImageDescription = 0x010E;
constexpr uint16_t Make = 0x010F;
constexpr uint16_t Model = 0x0110;
// StripOffsets and StripByteCounts hold one entry per strip, in the same order, and RowsPerStrip
// sets how many rows each strip covers.
constexpr uint16_t StripOffsets = 0x0111;
constexpr uint16_t Orientation = 0x0112;
constexpr uint16_t SamplesPerPixel = 0x0115;
constexpr uint16_t RowsPerStrip = 0x0116;
constexpr uint16_t StripByteCounts = 0x0117;
constexpr uint16_t XResolution = 0x011A;
constexpr uint16_t YResolution = 0x011B;
constexpr uint16_t PlanarConfiguration = 0x011C;
constexpr uint16_t ResolutionUnit = 0x0128;
constexpr uint16_t Software = 0x0131;
constexpr uint16_t DateTime = 0x0132;
constexpr uint16_t Artist = 0x013B;
constexpr uint16_t TileWidth = 0x0142;
constexpr uint16_t TileLength = 0x0143;
// TileOffsets and TileByteCounts hold one entry per tile, tiles across times tiles down, with
// TileWidth and TileLength giving the tile size.
constexpr uint16_t TileOffsets = 0x0144;
constexpr uint16_t TileByteCounts = 0x0145;
// Holds offsets of child IFDs rather than image data.
constexpr uint16_t SubIFDs = 0x014A;
// The offset of an embedded JPEG stream; the next tag gives its length in bytes, and both are
// needed to cut it out.
constexpr uint16_t JpegInterchangeFormat = 0x0201;
constexpr uint16_t JpegInterchangeFormatLength = 0x0202;
constexpr uint16_t YCbCrSubSampling = 0x0212;
constexpr uint16_t YCbCrPositioning = 0x0213;
constexpr uint16_t ReferenceBlackWhite = 0x0214;
constexpr uint16_t Copyright = 0x8298;
// The values of these pointer tags are file offsets of separate IFDs, whose entries are looked up
// among the EXIF and GPS numbers below.
constexpr uint16_t ExifIfdPointer = 0x8769;
constexpr uint16_t GpsIfdPointer = 0x8825;
// Gives the rows and columns of the repeating colour-filter cell that CfaPattern then lists.
constexpr uint16_t CfaRepeatPatternDim = 0x828D;
constexpr uint16_t CfaPattern = 0x828E;

// Canon's slice layout of a CR2 raw frame
constexpr uint16_t Cr2Slices = 0xC640;

// EXIF IFD
constexpr uint16_t ExposureTime = 0x829A;
constexpr uint16_t FNumber = 0x829D;
constexpr uint16_t ExposureProgram = 0x8822;
constexpr uint16_t IsoSpeedRatings = 0x8827;
constexpr uint16_t SensitivityType = 0x8830;
constexpr uint16_t RecommendedExposureIndex = 0x8832;
constexpr uint16_t ExifVersion = 0x9000;
constexpr uint16_t DateTimeOriginal = 0x9003;
constexpr uint16_t DateTimeDigitized = 0x9004;
constexpr uint16_t OffsetTime = 0x9010;
constexpr uint16_t OffsetTimeOriginal = 0x9011;
constexpr uint16_t OffsetTimeDigitized = 0x9012;
constexpr uint16_t ShutterSpeedValue = 0x9201;
constexpr uint16_t ApertureValue = 0x9202;
constexpr uint16_t ExposureBiasValue = 0x9204;
constexpr uint16_t MaxApertureValue = 0x9205;
constexpr uint16_t MeteringMode = 0x9207;
constexpr uint16_t LightSource = 0x9208;
constexpr uint16_t Flash = 0x9209;
constexpr uint16_t FocalLength = 0x920A;
constexpr uint16_t MakerNote = 0x927C;
constexpr uint16_t UserComment = 0x9286;
constexpr uint16_t SubSecTime = 0x9290;
constexpr uint16_t SubSecTimeOriginal = 0x9291;
constexpr uint16_t SubSecTimeDigitized = 0x9292;
constexpr uint16_t ColorSpace = 0xA001;
constexpr uint16_t PixelXDimension = 0xA002;
constexpr uint16_t PixelYDimension = 0xA003;
constexpr uint16_t InteropIfdPointer = 0xA005;
constexpr uint16_t FocalPlaneXResolution = 0xA20E;
constexpr uint16_t FocalPlaneYResolution = 0xA20F;
constexpr uint16_t FocalPlaneResolutionUnit = 0xA210;
constexpr uint16_t CustomRendered = 0xA401;
constexpr uint16_t ExposureMode = 0xA402;
constexpr uint16_t WhiteBalance = 0xA403;
constexpr uint16_t DigitalZoomRatio = 0xA404;
constexpr uint16_t SceneCaptureType = 0xA406;
constexpr uint16_t CameraOwnerName = 0xA430;
constexpr uint16_t BodySerialNumber = 0xA431;
constexpr uint16_t LensSpecification = 0xA432;
constexpr uint16_t LensMake = 0xA433;
constexpr uint16_t LensModel = 0xA434;
constexpr uint16_t LensSerialNumber = 0xA435;

// GPS IFD
constexpr uint16_t GpsVersionId = 0x0000;
constexpr uint16_t GpsLatitudeRef = 0x0001;
constexpr uint16_t GpsLatitude = 0x0002;
constexpr uint16_t GpsLongitudeRef = 0x0003;
constexpr uint16_t GpsLongitude = 0x0004;
constexpr uint16_t GpsAltitudeRef = 0x0005;
constexpr uint16_t GpsAltitude = 0x0006;
constexpr uint16_t GpsTimeStamp = 0x0007;
constexpr uint16_t GpsSatellites = 0x0008;
constexpr uint16_t GpsStatus = 0x0009;
constexpr uint16_t GpsMeasureMode = 0x000A;
constexpr uint16_t GpsDop = 0x000B;
constexpr uint16_t GpsSpeedRef = 0x000C;
constexpr uint16_t GpsSpeed = 0x000D;
constexpr uint16_t GpsTrackRef = 0x000E;
constexpr uint16_t GpsTrack = 0x000F;
constexpr uint16_t GpsImgDirectionRef = 0x0010;
constexpr uint16_t GpsImgDirection = 0x0011;
constexpr uint16_t GpsMapDatum = 0x0012;
constexpr uint16_t GpsDateStamp = 0x001D;
constexpr uint16_t GpsDifferential = 0x001E;
constexpr uint16_t GpsHPositioningError = 0x001F;

// DNG
constexpr uint16_t DngVersion = 50706;
constexpr uint16_t DngBackwardVersion = 50707;
constexpr uint16_t UniqueCameraModel = 50708;
constexpr uint16_t LocalizedCameraModel = 50709;
constexpr uint16_t CfaPlaneColor = 50710;
constexpr uint16_t CfaLayout = 50711;
constexpr uint16_t LinearizationTable = 50712;
constexpr uint16_t BlackLevelRepeatDim = 50713;
// BlackLevelRepeatDim gives the rows and columns of the pattern over which BlackLevel's values
// repeat.
constexpr uint16_t BlackLevel = 50714;
constexpr uint16_t WhiteLevel = 50717;
constexpr uint16_t DefaultScale = 50718;
// Under the DNG specification the default crop is measured from the top-left corner of ActiveArea,
// not of the whole image.
constexpr uint16_t DefaultCropOrigin = 50719;
constexpr uint16_t DefaultCropSize = 50720;
constexpr uint16_t ColorMatrix1 = 50721;
constexpr uint16_t ColorMatrix2 = 50722;
constexpr uint16_t CameraCalibration1 = 50723;
constexpr uint16_t CameraCalibration2 = 50724;
constexpr uint16_t AnalogBalance = 50727;
constexpr uint16_t AsShotNeutral = 50728;
constexpr uint16_t BaselineExposure = 50730;
constexpr uint16_t BaselineNoise = 50731;
constexpr uint16_t BaselineSharpness = 50732;
constexpr uint16_t BayerGreenSplit = 50733;
constexpr uint16_t LinearResponseLimit = 50734;
constexpr uint16_t CameraSerialNumber = 50735;
constexpr uint16_t LensInfo = 50736;
constexpr uint16_t AntiAliasStrength = 50738;
constexpr uint16_t DngPrivateData = 50740;
constexpr uint16_t MakerNoteSafety = 50741;
constexpr uint16_t CalibrationIlluminant1 = 50778;
constexpr uint16_t CalibrationIlluminant2 = 50779;
constexpr uint16_t BestQualityScale = 50780;
constexpr uint16_t RawDataUniqueId = 50781;
constexpr uint16_t OriginalRawFileName = 50827;
// Four values under the DNG specification: top, left, bottom and right of the area of the sensor
// that holds image data.
constexpr uint16_t ActiveArea = 50829;
constexpr uint16_t CameraCalibrationSignature = 50931;
constexpr uint16_t ProfileCalibrationSignature = 50932;
constexpr uint16_t NoiseReductionApplied = 50935;
constexpr uint16_t ProfileName = 50936;
constexpr uint16_t ProfileHueSatMapDims = 50937;
constexpr uint16_t ProfileHueSatMapData1 = 50938;
constexpr uint16_t ProfileHueSatMapData2 = 50939;
constexpr uint16_t ProfileEmbedPolicy = 50941;
constexpr uint16_t ProfileCopyright = 50942;
constexpr uint16_t ForwardMatrix1 = 50964;
constexpr uint16_t ForwardMatrix2 = 50965;
constexpr uint16_t PreviewApplicationName = 50966;
constexpr uint16_t PreviewApplicationVersion = 50967;
constexpr uint16_t PreviewSettingsDigest = 50969;
constexpr uint16_t PreviewColorSpace = 50970;
constexpr uint16_t PreviewDateTime = 50971;
constexpr uint16_t ProfileLookTableDims = 50981;
constexpr uint16_t ProfileLookTableData = 50982;
constexpr uint16_t NewRawImageDigest = 51111;

}  // namespace twindle::tag

namespace twindle::tag {

// Further TIFF, EXIF and GPS tags read by the raw library
constexpr uint16_t ExtraSamples = 0x0152;
constexpr uint16_t SampleFormat = 0x0153;
constexpr uint16_t StandardOutputSensitivity = 0x8831;
constexpr uint16_t AmbientTemperature = 0x9400;
constexpr uint16_t Humidity = 0x9401;
constexpr uint16_t Pressure = 0x9402;
constexpr uint16_t WaterDepth = 0x9403;
constexpr uint16_t Acceleration = 0x9404;
constexpr uint16_t CameraElevationAngle = 0x9405;
constexpr uint16_t FocalLengthIn35mmFilm = 0xA405;
constexpr uint16_t ImageUniqueId = 0xA420;

}  // namespace twindle::tag

// Entries of the Canon maker note (a plain IFD inside the EXIF MakerNote of
// CR2 files and the CMT3 box of CR3 files).
namespace twindle::canon_tag {

constexpr uint16_t CameraSettings = 0x0001;
// Same name as tag::FocalLength but a different number in a different directory, so callers must
// qualify which namespace they mean.
constexpr uint16_t FocalLength = 0x0002;
constexpr uint16_t ShotInfo = 0x0004;
constexpr uint16_t Firmware = 0x0007;
constexpr uint16_t FileNumber = 0x0008;
constexpr uint16_t OwnerName = 0x0009;
constexpr uint16_t SerialNumber = 0x000C;
constexpr uint16_t CameraInfo = 0x000D;
constexpr uint16_t ModelId = 0x0010;
constexpr uint16_t FileInfo = 0x0093;
constexpr uint16_t LensModel = 0x0095;
constexpr uint16_t AspectInfo = 0x009A;
constexpr uint16_t WhiteBalanceTable = 0x00A4;
constexpr uint16_t ColorBalance = 0x00A9;
constexpr uint16_t ColorSpace = 0x00B4;
constexpr uint16_t SensorInfo = 0x00E0;
// Its value is a maker-note record rather than a single number.
constexpr uint16_t ColorData = 0x4001;
constexpr uint16_t AfMicroAdjustment = 0x4013;
constexpr uint16_t LightingOptimizer = 0x4018;
constexpr uint16_t MultiExposure = 0x4021;
// An unnamed record of which the library keeps the 32-bit value at byte 44.
constexpr uint16_t Record4026 = 0x4026;

}  // namespace twindle::canon_tag
