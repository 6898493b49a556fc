#pragma once

// A worker fixture for the conversion tests that run one job over a forged file
// of a given scene and read back what it wrote.

#include "dng_check.h"
#include "forged_files.h"
#include "pipeline/twd_processing_thread.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace twindle_test {

// Skip existing, specular white, the profile embedded; the type, compression and
// black as a case says.
inline ConversionOptions typedOptions(TWD_ProcessingType type, bool compressed = false, bool subtractBlack = false) {
  ConversionOptions options;
  options.processingType = type;
  options.compressed = compressed;
  options.subtractBlack = subtractBlack;
  return options;
}

struct WorkerSource {
  const char* name;
  bool cr3;
  bool subtractBlack;
  bool compressed;
};

// The frames of a forged source, its shot and, for the parallax scene, the scene.
struct ForgedScene {
  std::vector<forge::ForgeFrame> frames;
  forge::ForgeShot shot;
  std::optional<forge::ParallaxScene> parallax;
};

inline ForgedScene forgeScene(const QDir& dir, const QString& name, bool cr3, int width, int height,
                              forge::FrameScene scene) {
  ForgedScene forged;
  if (cr3) {
    forge::Cr3ForgeOptions options = forged::cr3Options(width, height);
    options.scene = scene;
    const forge::Cr3ForgeResult result = forged::writeCr3(dir, name, options);
    forged = {result.frames, result.shot, result.parallax};
  } else {
    forge::Cr2ForgeOptions options = forged::cr2Options(width, height);
    options.scene = scene;
    const forge::Cr2ForgeResult result = forged::writeCr2(dir, name, options);
    forged = {result.frames, result.shot, result.parallax};
  }
  return forged;
}

class WorkerConversion : public ::testing::TestWithParam<WorkerSource> {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

  // The job's progress reports: code and text.
  std::vector<std::pair<int, QString>> run(const CR2_job_item& job) {
    QSignalSpy progress(&worker, &TWD_ProcessingThread::itemProgress);
    QSignalSpy finished(&worker, &TWD_ProcessingThread::processingFinished);
    worker.runOnce(job);
    EXPECT_EQ(finished.count(), 1);
    std::vector<std::pair<int, QString>> reports;
    for (const QVariantList& args : progress) reports.emplace_back(args.at(1).toInt(), args.at(3).toString());
    return reports;
  }

  // exiftool leaves the embedded profile's large tables undecoded and says so;
  // decoding them (-m) it must find the file OK. tiffinfo must be silent.
  void expectValid(const std::string& path) {
    std::vector<std::string> warnings = validatorWarnings(path);
    const auto largeArrays = [](const std::string& line) {
      return line.find("Not decoding some large array(s)") != std::string::npos ||
             QString::fromStdString(line).simplified() == "Validate : 1 Warning (minor)";
    };
    warnings.erase(std::remove_if(warnings.begin(), warnings.end(), largeArrays), warnings.end());
    EXPECT_EQ(warnings, std::vector<std::string>()) << path;
    const std::string decoded = runProgram({"exiftool", "-m", "-validate", "-warning", "-a", path});
    EXPECT_EQ(QString::fromStdString(decoded).simplified(), "Validate : OK") << path;
  }

  QTemporaryDir tmp;
  QDir dir{tmp.path()};
  TWD_ProcessingThread worker{2};
};

// Names a parameterised case by its source name less the "IMG_".
inline std::string workerSourceName(const ::testing::TestParamInfo<WorkerSource>& info) {
  return std::string(info.param.name).substr(4);
}

}  // namespace twindle_test
