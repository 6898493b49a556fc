/*
 * Writes the truth files that accompany a forged raw file. The field writers add JSON keys to an
 * object the caller has opened and will close: shot metadata, masked-border black means per frame,
 * the highlight disk and the parallax planes. writePgm and readPgm store and load frames as 16-bit
 * big-endian binary PGMs. writeTruthFiles writes the finished document and the frames under names
 * derived from the output path.
 */
#include "truth_writer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "file_output.h"

namespace forge {

namespace {

// Indices 0 to 3 are written as R, G, G2, B.
void writeRggb(JsonWriter& json, const std::array<uint16_t, 4>& v) {
  json.beginObject();
  json.key("R").value(unsigned{v[0]});
  json.key("G").value(unsigned{v[1]});
  json.key("G2").value(unsigned{v[2]});
  json.key("B").value(unsigned{v[3]});
  json.endObject();
}

// rggb is written as an array in stored order, unlike the keyed object of writeRggb.
void writeWb(JsonWriter& json, const ForgeWbLevels& wb) {
  json.beginObject();
  json.key("rggb").array(std::vector<unsigned>(wb.rggb.begin(), wb.rggb.end()));
  json.key("temperature").value(unsigned{wb.temperature});
  json.endObject();
}

// A rational becomes a two-element array, so 1/250 is written as [1, 250] with no precision lost
// to division.
void writeRational(JsonWriter& json, const twindle::TiffRational& r) {
  json.array(std::vector<uint64_t>{r.numerator, r.denominator});
}

}  // namespace

void writeShotFields(JsonWriter& json, const ForgeShot& shot) {
  json.key("make").value(shot.make);
  json.key("model").value(shot.model);
  json.key("canonModelId").value(uint64_t{shot.canonModelId});
  json.key("bodySerial").value(std::to_string(shot.bodySerial));
  json.key("firmware").value(shot.firmware);
  json.key("software").value(shot.software);
  json.key("lensModel").value(shot.lensModel);
  json.key("dateTime").value(shot.dateTime);
  json.key("exposureTime");
  writeRational(json, shot.exposureTime);
  json.key("fNumber");
  writeRational(json, shot.fNumber);
  json.key("focalLength");
  writeRational(json, shot.focalLength);
  json.key("iso").value(unsigned{shot.iso});
  json.key("orientation").value(unsigned{shot.orientation});
  json.key("cameraInfoOrientation").value(unsigned{shot.cameraInfoOrientation});
  json.key("blacks");
  writeRggb(json, shot.blacks);
  json.key("normalWhite").value(unsigned{shot.normalWhite});
  json.key("specularWhite").value(unsigned{shot.specularWhite});
  json.key("asShot");
  writeWb(json, shot.asShot);
  json.key("wbPresets").beginObject();
  // Presets are labelled by position: index 0 is written as Daylight, through index 5 as Flash, so
  // reordering this table relabels the data.
  static const char* const presetNames[6] = {"Daylight", "Shade", "Cloudy", "Tungsten", "Fluorescent", "Flash"};
  for (int i = 0; i < 6; ++i) {
    json.key(presetNames[i]);
    writeWb(json, shot.wbPresets[i]);
  }
  json.endObject();
  json.key("temperatureTable").beginArray();
  for (const ForgeColorTemperatureRecord& r : shot.temperatureTable) {
    json.beginObject();
    json.key("temperature").value(unsigned{r.temperature});
    json.key("redResponse").value(unsigned{r.redResponse});
    json.key("blueResponse").value(unsigned{r.blueResponse});
    json.endObject();
  }
  json.endArray();
  json.key("colorDataVersion").value(shot.colorDataVersion);
  json.key("colorDataSubVersion").value(unsigned{shot.colorDataSubVersion});
  json.key("rawWidth").value(shot.rawWidth);
  json.key("rawHeight").value(shot.rawHeight);
  json.key("sensorArea").beginObject();
  json.key("left").value(shot.sensorArea.left);
  json.key("top").value(shot.sensorArea.top);
  json.key("right").value(shot.sensorArea.right);
  json.key("bottom").value(shot.sensorArea.bottom);
  json.endObject();
  json.key("visibleArea").beginObject();
  json.key("left").value(shot.sensorArea.left);
  json.key("top").value(shot.sensorArea.top);
  json.key("width").value(shot.sensorArea.width());
  json.key("height").value(shot.sensorArea.height());
  json.endObject();
  json.key("aspectInfo").beginObject();
  json.key("code").value(uint64_t{shot.aspectCode});
  json.key("width").value(uint64_t{shot.cropWidth});
  json.key("height").value(uint64_t{shot.cropHeight});
  json.key("left").value(uint64_t{shot.cropLeft});
  json.key("top").value(uint64_t{shot.cropTop});
  json.endObject();
}

// For a 6000x4000 frame the header is "P5\n6000 4000\n65535\n". Each sample follows as two bytes,
// high byte first, so 0x1234 becomes 0x12 0x34.
void writePgm(const std::string& path, const ForgeFrame& frame) {
  const std::string header = "P5\n" + std::to_string(frame.width) + " " + std::to_string(frame.height) + "\n65535\n";
  // The body size comes from samples.size(), so the frame must hold exactly width*height samples
  // for readPgm to accept the file.
  std::vector<uint8_t> bytes(header.size() + frame.samples.size() * 2);
  std::copy(header.begin(), header.end(), bytes.begin());
  uint8_t* out = bytes.data() + header.size();
  for (uint16_t s : frame.samples) {
    *out++ = static_cast<uint8_t>(s >> 8);
    *out++ = static_cast<uint8_t>(s);
  }
  writeFileAtomically(path, bytes);
}

ForgeFrame readPgm(const std::string& path) {
  const std::vector<uint8_t> bytes = readFile(path);
  // Header: "P5", width, height, maxval, each separated by one whitespace run.
  size_t pos = 0;
  // Lines starting with '#' are not skipped, so only headers without comments, like writePgm's,
  // parse.
  const auto token = [&]() {
    while (pos < bytes.size() && std::isspace(bytes[pos])) ++pos;
    std::string t;
    while (pos < bytes.size() && !std::isspace(bytes[pos])) t += static_cast<char>(bytes[pos++]);
    return t;
  };
  const std::string magic = token(), width = token(), height = token(), maxval = token();
  // Exactly one byte is skipped, not a whitespace run, because the first sample's high byte may
  // itself be a whitespace value such as 0x0A.
  ++pos;  // the single whitespace byte before the samples
  // maxval is compared as text, so it must read exactly "65535".
  if (magic != "P5" || maxval != "65535") throw std::runtime_error(path + " is not a 16-bit binary PGM");
  ForgeFrame frame;
  try {
    frame.width = std::stoi(width);
    frame.height = std::stoi(height);
  } catch (const std::exception&) {
    throw std::runtime_error(path + " has a malformed PGM size");
  }
  if (frame.width < 1 || frame.height < 1 || frame.width > 65535 || frame.height > 65535)
    throw std::runtime_error(path + " has a malformed PGM size");
  const size_t count = static_cast<size_t>(frame.width) * frame.height;
  // The body must be exactly 2 bytes per sample, so extra bytes are rejected too. pos passes the
  // size when the file ends right after maxval; the first test catches that before the
  // subtraction.
  if (pos > bytes.size() || bytes.size() - pos != count * 2) throw std::runtime_error(path + " is truncated");
  frame.samples.resize(count);
  for (size_t i = 0; i < count; ++i)
    frame.samples[i] = static_cast<uint16_t>((bytes[pos + 2 * i] << 8) | bytes[pos + 2 * i + 1]);
  return frame;
}

namespace {
// Mean black per channel of the masked columns from column 2 to two columns
// short of the picture, over the picture's rows.
std::array<uint64_t, 4> leftBorderBlack(const ForgeFrame& frame, const ForgeRect& area) {
  // Covers rows top through bottom inclusive and columns 2 through left - 3. rggbChannel picks
  // which of the four sums each sample joins.
  std::array<uint64_t, 4> sum{}, count{};
  for (int row = area.top; row <= area.bottom; ++row)
    for (int col = 2; col < area.left - 2; ++col) {
      const int c = rggbChannel(row, col);
      sum[c] += frame.at(row, col);
      ++count[c];
    }
  std::array<uint64_t, 4> mean{};
  // The mean is truncated to an integer. A channel with no samples, as when left is 4 or less,
  // reports 0.
  for (int c = 0; c < 4; ++c) mean[c] = count[c] ? sum[c] / count[c] : 0;
  return mean;
}
}  // namespace

void writeFrameTruthFields(JsonWriter& json, const ForgeShot& shot, const std::vector<ForgeFrame>& frames,
                           const HighlightDisk& highlight) {
  json.key("maskedBorderBlack").beginObject();
  // Both ranges are half-open and match leftBorderBlack's loops. With left 100, top 50 and bottom
  // 3049, this writes columns [2, 98] and rows [50, 3050].
  json.key("columns").array(std::vector<int>{2, shot.sensorArea.left - 2});
  json.key("rows").array(std::vector<int>{shot.sensorArea.top, shot.sensorArea.bottom + 1});
  json.key("frames").beginArray();
  // One object per frame, in the order of frames.
  for (const ForgeFrame& frame : frames) {
    const std::array<uint64_t, 4> mean = leftBorderBlack(frame, shot.sensorArea);
    json.beginObject();
    json.key("R").value(mean[0]);
    json.key("G").value(mean[1]);
    json.key("G2").value(mean[2]);
    json.key("B").value(mean[3]);
    json.endObject();
  }
  json.endArray();
  json.endObject();

  json.key("highlight").beginObject();
  json.key("centerRow").value(highlight.centerRow);
  json.key("centerCol").value(highlight.centerCol);
  json.key("radius").value(highlight.radius);
  json.endObject();
}

void writeParallaxTruthFields(JsonWriter& json, const ParallaxScene& scene) {
  json.key("parallax").beginObject();
  json.key("units").value("raw-sensor pixels");
  json.key("sign").value(
      "a feature of view A (frame 2) at column x appears in view B (frame 1 - frame 2) at x + disparity");
  json.key("planes").beginArray();
  for (const ParallaxPlane& plane : scene.planes()) {
    json.beginObject();
    json.key("left").value(plane.left);
    json.key("top").value(plane.top);
    json.key("width").value(plane.width);
    json.key("height").value(plane.height);
    json.key("disparity").value(plane.disparity);
    json.key("textured").value(plane.textured);
    json.endObject();
  }
  json.endArray();
  json.key("frame1Clip").beginObject();
  json.key("centerRow").value(scene.clip().centerRow);
  json.key("centerCol").value(scene.clip().centerCol);
  json.key("radius").value(scene.clip().radius);
  json.endObject();
  json.endObject();
}

std::string truthJsonPath(const std::string& outPath) {
  return outPath + ".truth.json";
}

// frameNumber is 1-based, so frame 1 of "out.cr3" is "out.cr3.frame1.pgm".
std::string truthFramePath(const std::string& outPath, int frameNumber) {
  return outPath + ".frame" + std::to_string(frameNumber) + ".pgm";
}

void writeTruthFiles(const std::string& outPath, const std::string& json, const std::vector<ForgeFrame>& frames) {
  // The frames are written before the JSON, so if a PGM write throws, this call writes no truth
  // JSON.
  for (size_t i = 0; i < frames.size(); ++i) writePgm(truthFramePath(outPath, static_cast<int>(i) + 1), frames[i]);
  writeFileAtomically(truthJsonPath(outPath), reinterpret_cast<const uint8_t*>(json.data()), json.size());
}

}  // namespace forge
