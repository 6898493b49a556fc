#include "forged_files.h"
#include "qt_printers.h"
#include "twd_processing_thread.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

class MetadataAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

  CR2_data_item analyse(const QString& name) {
    CR2_data_item item;
    item.id = 4;
    item.path = dir.filePath(name);
    QSignalSpy spy(&worker, &TWD_ProcessingThread::metadataProcessed);
    worker.runMetadataOnce(item);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.first().at(0).toInt(), 1);
    const auto result = spy.first().at(1).value<CR2_data_item>();
    EXPECT_EQ(result.id, 4);
    return result;
  }

  QTemporaryDir tmp;
  QDir dir{tmp.path()};
  TWD_ProcessingThread worker{1};
};

}  // namespace

TEST_F(MetadataAnalysisTest, DetectionStatesOfForgedFiles) {
  forged::writeCr2(dir, "dual.CR2");
  forge::Cr2ForgeOptions single = forged::cr2Options();
  single.frames = 1;
  forged::writeCr2(dir, "single.CR2", single);
  forge::Cr2ForgeOptions nikon = forged::cr2Options();
  nikon.make = "Nikon";
  nikon.camera = "D850";
  forged::writeCr2(dir, "nikon.CR2", nikon);
  forge::Cr2ForgeOptions unknownBody = forged::cr2Options();
  unknownBody.camera = "EOS 6D";
  forged::writeCr2(dir, "6d.CR2", unknownBody);
  forged::writeCr3(dir, "dual.CR3");
  forge::Cr3ForgeOptions samples = forged::cr3Options();
  samples.layout = forge::Cr3FrameLayout::Samples;
  samples.camera = "EOS R6 Mark II";
  forged::writeCr3(dir, "samples.CR3", samples);
  forge::Cr3ForgeOptions singleCr3 = forged::cr3Options();
  singleCr3.frames = 1;
  forged::writeCr3(dir, "single.CR3", singleCr3);

  const struct {
    const char* name;
    int state;
    const char* model;
  } cases[] = {
      {"dual.CR2", 4, "EOS 5D Mark IV"}, {"single.CR2", 3, "EOS 5D Mark IV"}, {"nikon.CR2", 2, nullptr},
      {"6d.CR2", 2, "EOS 6D"},           {"dual.CR3", 4, "EOS R5"},           {"samples.CR3", 4, "EOS R6 Mark II"},
      {"single.CR3", 3, "EOS R5"},
  };
  for (const auto& c : cases) {
    const CR2_data_item item = analyse(c.name);
    EXPECT_EQ(item.detectState, c.state) << c.name;
    if (c.model) {
      EXPECT_EQ(item.make, "Canon") << c.name;
      EXPECT_EQ(item.model, c.model) << c.name;
    }
    // Date and size are filled for Dual Pixel files only.
    EXPECT_EQ(item.rawWidth, c.state == 4 ? 1280 : 0) << c.name;
    EXPECT_EQ(item.shotDate.isNull(), c.state != 4) << c.name;
  }
  const CR2_data_item dual = analyse("dual.CR2");
  EXPECT_EQ(dual.bodySerial, "3120450012");
  EXPECT_EQ(dual.rawHeight, 640);
  EXPECT_EQ(dual.shotDate, QDateTime(QDate(2023, 5, 1), QTime(10, 20, 30)));
}

TEST_F(MetadataAnalysisTest, CaptureDateFromTheExifText) {
  const struct {
    const char* text;
    QDateTime expected;
  } cases[] = {
      {"2024:12:31 23:59:58", QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58))},
      {"2023-05-01T10:20:30", QDateTime(QDate(2023, 5, 1), QTime(10, 20, 30))},
      {"", QDateTime::fromTime_t(0)},
      {"2023:05", QDateTime::fromTime_t(0)},
  };
  for (const auto& c : cases) {
    forge::Cr3ForgeOptions options = forged::cr3Options();
    options.adjustShot = [&](forge::ForgeShot& shot) { shot.dateTime = c.text; };
    forged::writeCr3(dir, "dated.CR3", options);
    const CR2_data_item item = analyse("dated.CR3");
    ASSERT_EQ(item.detectState, 4) << c.text;
    EXPECT_EQ(item.shotDate, c.expected) << c.text;
  }
  // A blank date of a camera whose clock was never set is no date at all.
  forge::Cr3ForgeOptions blank = forged::cr3Options();
  blank.adjustShot = [](forge::ForgeShot& shot) { shot.dateTime = "    :  :     :  :  "; };
  forged::writeCr3(dir, "blank.CR3", blank);
  EXPECT_FALSE(analyse("blank.CR3").shotDate.isValid());
}

TEST_F(MetadataAnalysisTest, FilesThatCannotBeOpenedAreErrors) {
  QFile text(dir.filePath("notes.CR2"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("This is not a raw file, only text with a raw file's name.\n");
  text.close();
  for (const char* name : {"deleted-after-scan.CR3", "notes.CR2", "."}) {
    const CR2_data_item item = analyse(name);
    EXPECT_EQ(item.detectState, 5) << name;
    EXPECT_TRUE(item.make.isEmpty()) << name;
  }
}
