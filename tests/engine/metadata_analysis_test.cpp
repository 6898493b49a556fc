/*
 * Drives TWD_ProcessingThread::runMetadataOnce over forged, altered and broken files and checks
 * what it puts into the returned CR2_data_item: detection state, make and model, raw size, capture
 * date and the error reason. Each file goes through analyse, which expects exactly one
 * metadataProcessed signal per call and checks that the item's id comes back unchanged. Altered
 * files are built from an in-memory CR2 or CR3 whose layout reports the frame offsets. Specific
 * bytes are then patched: the frame start marker, the TIFF directory values that point at a frame,
 * the lossless JPEG line count and a CR3 co64 chunk offset.
 */
#include "forged_files.h"
#include "pipeline/detection_state.h"
#include "pipeline/twd_processing_thread.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

class MetadataAnalysisTest : public ::testing::Test {
 protected:
  // dir is built from tmp's path at construction, so tmp must be declared before dir and must be
  // valid before any file is written.
  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

  // Runs one analysis synchronously and takes the item from the signal's second argument. The
  // first argument must be 1, and the id of 4 must come back unchanged.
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

// Dual-frame files expect state 4 and single-frame files 3. A file with another make, and one from
// another body of the same make, both expect 2.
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
  // Only the body differs from the default options. The make and model are still read and checked,
  // although the state is 2.
  unknownBody.camera = "EOS 6D";
  forged::writeCr2(dir, "6d.CR2", unknownBody);
  forged::writeCr3(dir, "dual.CR3");
  forge::Cr3ForgeOptions samples = forged::cr3Options();
  // A CR3 with the Samples frame layout, from another body, is still expected to reach state 4.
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
    // The file with the other make has no model listed, so its make and model are not checked.
    if (c.model) {
      EXPECT_EQ(item.make, "Canon") << c.name;
      EXPECT_EQ(item.model, c.model) << c.name;
    }
    // Date and size are filled for Dual Pixel files only.
    EXPECT_EQ(item.rawWidth, c.state == 4 ? 1280 : 0) << c.name;
    EXPECT_EQ(item.shotDate.isNull(), c.state != 4) << c.name;
  }
  // Analysed again to check fields that only a dual-frame file fills.
  const CR2_data_item dual = analyse("dual.CR2");
  EXPECT_EQ(dual.bodySerial, "3120450012");
  EXPECT_EQ(dual.rawHeight, 640);
  EXPECT_EQ(dual.shotDate, QDateTime(QDate(2023, 5, 1), QTime(10, 20, 30)));
}

// Both the colon form and the ISO form of the date parse. Empty and truncated text yield the epoch
// time (fromTime_t(0)), which is distinct from the invalid date given by blank text further down.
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
    // The file is rewritten under the same name on each pass. The lambda captures c by reference,
    // so it must only be called within this iteration.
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

// Every file that cannot be used is an "Error" with the reason: the system's, what
// the file is, or what is wrong with a Canon raw file's structure. A sound file
// with one raw frame stays "Not DualPixelRaw".
TEST_F(MetadataAnalysisTest, FilesThatCannotBeUsedAreErrorsWithTheirReason) {
  // ASSERT inside a void lambda only ends the lambda itself, not the whole test.
  auto write = [&](const char* name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  std::vector<uint8_t> cr2;
  // The CR2 is built in memory. Its layout gives each raw frame's offset, which the patches below
  // are aimed at.
  const forge::Cr2ForgeResult layout = forge::buildCr2(forged::cr2Options(), cr2);
  const QByteArray sound(reinterpret_cast<const char*>(cr2.data()), int(cr2.size()));
  const int frame1 = int(layout.rawFrames.at(0).offset);
  const int frame2 = int(layout.rawFrames.at(1).offset);
  auto withoutStartMarker = [&](int frameOffset) {
    QByteArray damaged = sound;
    // Zeroing the first two bytes of a frame removes its start marker.
    damaged[frameOffset] = 0;
    damaged[frameOffset + 1] = 0;
    return damaged;
  };
  // A frame's directory entry {tag, type, count, value} whose value is the frame's offset.
  auto frameEntry = [&](uint16_t tag, int frameOffset) {
    QByteArray tagBytes(2, 0);
    tagBytes[0] = char(tag & 0xFF);
    tagBytes[1] = char(tag >> 8);
    QByteArray value(4, 0);
    for (int i = 0; i < 4; ++i) value[i] = char(uint32_t(frameOffset) >> (8 * i));
    for (int at = sound.indexOf(tagBytes); at >= 0; at = sound.indexOf(tagBytes, at + 1))
      if (sound.mid(at + 8, 4) == value) return at;
    return -1;
  };
  auto withValue = [&](int at, uint32_t value) {
    QByteArray damaged = sound;
    for (int i = 0; i < 4; ++i) damaged[at + 8 + i] = char(value >> (8 * i));
    return damaged;
  };
  // The second byte of the frame's line count: the start marker, the frame marker and its length come first.
  auto withLines = [&](int frameOffset, uint16_t lines) {
    QByteArray damaged = sound;
    // Finds the lossless JPEG frame marker 0xFF 0xC3 after the frame start. The line count is
    // stored big-endian at +5, after the 2-byte marker, the 2-byte length and 1 precision byte.
    const int lineCount = damaged.indexOf(QByteArray("\xFF\xC3", 2), frameOffset) + 5;
    damaged[lineCount] = char(lines >> 8);
    damaged[lineCount + 1] = char(lines & 0xFF);
    return damaged;
  };
  // 0x0111 is the TIFF strip offsets tag. Each frame has its own entry, located by value.
  const int frame1Offsets = frameEntry(0x0111, frame1);
  const int frame2Offsets = frameEntry(0x0111, frame2);
  ASSERT_GT(frame1Offsets, 0);
  ASSERT_GT(frame2Offsets, 0);
  std::vector<uint8_t> cr3;
  const forge::Cr3ForgeResult cr3Layout = forge::buildCr3(forged::cr3Options(), cr3);
  const QByteArray soundCr3(reinterpret_cast<const char*>(cr3.data()), int(cr3.size()));
  // Frame 2's chunk offset in its track's co64 box.
  QByteArray frame2Chunk(8, 0);
  // co64 offsets are 8 bytes, big-endian. The search starts at the first "co64", so the same bytes
  // are not found elsewhere.
  for (int i = 0; i < 8; ++i) frame2Chunk[i] = char(cr3Layout.rawFrames.at(1).offset >> (56 - 8 * i));
  const int frame2ChunkOffset = soundCr3.indexOf(frame2Chunk, soundCr3.indexOf("co64"));
  ASSERT_GT(frame2ChunkOffset, 0);
  auto withFrame2Chunk = [&](uint64_t offset) {
    QByteArray damaged = soundCr3;
    for (int i = 0; i < 8; ++i) damaged[frame2ChunkOffset + i] = char(offset >> (56 - 8 * i));
    return damaged;
  };

  write("empty.CR2", QByteArray());
  write("notes.CR2", QByteArray("Not a raw file, only text with a raw file's name. ").repeated(4));
  write("photo.CR2", QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF") + QByteArray(200, 'j'));
  // Cut 4096 bytes into frame 1, before frame 2 begins, the file counts as truncated. Cut after
  // frame 2 begins, it does not (see the end of this test).
  write("cut-before-frame-2.CR2", sound.left(frame1 + 4096));
  write("cut-in-directories.CR2", sound.left(frame1 / 2));
  write("frame-2-no-marker.CR2", withoutStartMarker(frame2));
  write("frame-1-no-marker.CR2", withoutStartMarker(frame1));
  write("cut-in-moov.CR3", QByteArray(reinterpret_cast<const char*>(cr3.data()), 4000));
  write("frame-1-at-offset-0.CR2", withValue(frame1Offsets, 0));
  write("frame-2-at-offset-0.CR2", withValue(frame2Offsets, 0));
  // The 12-byte entry that follows frame 2's offsets entry has its value zeroed. This is the file
  // expected to fail as "frame 2 of no bytes".
  write("frame-2-of-no-bytes.CR2", withValue(frame2Offsets + 12, 0));
  write("frame-1-of-65535-lines.CR2", withLines(frame1, 0xFFFF));
  // One line fewer than the frame's real height.
  write("frame-1-a-line-short.CR2", withLines(frame1, uint16_t(layout.rawFrames.at(0).height - 1)));
  write("frame-2-at-offset-0.CR3", withFrame2Chunk(0));
  // An offset past the end of the file is reported as truncation, whereas offset 0 counts as
  // damage.
  write("frame-2-past-the-end.CR3", withFrame2Chunk(uint64_t(soundCr3.size()) + 100));
  write("cut-in-header.CR2", sound.left(12));
  write("cut-in-header.CR3", soundCr3.left(40));
  write("short-notes.CR2", QByteArray("raw?"));
  write("short-photo.CR2", QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
  // A link to a file that is never created, and a named pipe. These exercise the checks for broken
  // links and for files that are not regular.
  ASSERT_TRUE(QFile::link(dir.filePath("gone.CR2"), dir.filePath("dangling.CR2")));
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.CR2")).constData(), 0600), 0);

  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"deleted-after-scan.CR3", "No such file or directory"},
      {".", "not a regular file"},
      {"pipe.CR2", "not a regular file"},
      {"dangling.CR2", "broken symbolic link"},
      {"empty.CR2", "file is empty"},
      {"photo.CR2", "JPEG picture, not a raw file"},
      {"notes.CR2", "Unsupported file format or not RAW file"},
      {"cut-before-frame-2.CR2", "file is truncated"},
      {"cut-in-directories.CR2", "file is truncated"},
      {"cut-in-moov.CR3", "file is truncated"},
      {"frame-2-no-marker.CR2", "frame 2 is damaged"},
      {"frame-1-no-marker.CR2", "frame 1 is damaged"},
      {"frame-1-at-offset-0.CR2", "frame 1 is damaged"},
      {"frame-2-at-offset-0.CR2", "frame 2 is damaged"},
      {"frame-2-of-no-bytes.CR2", "frame 2 is damaged"},
      {"frame-1-of-65535-lines.CR2", "frame 1 is damaged"},
      {"frame-1-a-line-short.CR2", "frame 1 is damaged"},
      {"frame-2-at-offset-0.CR3", "frame 2 is damaged"},
      {"frame-2-past-the-end.CR3", "file is truncated"},
      {"cut-in-header.CR2", "file is truncated"},
      {"cut-in-header.CR3", "file is truncated"},
      {"short-notes.CR2", "Unsupported file format or not RAW file"},
      {"short-photo.CR2", "JPEG picture, not a raw file"},
  };
  for (const auto& c : cases) {
    const CR2_data_item item = analyse(c.name);
    // Every unusable file gets state 5 and the exact reason text, and detectionText wraps that
    // reason as "Error (reason)".
    EXPECT_EQ(item.detectState, 5) << c.name;
    EXPECT_EQ(item.reason, QString::fromLatin1(c.reason)) << c.name;
    EXPECT_EQ(detectionText(item), QStringLiteral("Error (%1)").arg(c.reason)) << c.name;
  }

  // Cut after both frames begin, the frames are counted: the conversion finds the
  // rest missing. Nothing is wrong with a single-frame file.
  write("cut-in-frame-2.CR2", sound.left(frame2 + 4096));
  forge::Cr2ForgeOptions single = forged::cr2Options();
  single.frames = 1;
  forged::writeCr2(dir, "single.CR2", single);
  // Both frames were found before the cut, so analysis accepts the file as dual-frame.
  EXPECT_EQ(analyse("cut-in-frame-2.CR2").detectState, 4);
  const CR2_data_item singleFrame = analyse("single.CR2");
  EXPECT_EQ(singleFrame.detectState, 3);
  // A sound single-frame file gets state 3 and carries no reason.
  EXPECT_TRUE(singleFrame.reason.isEmpty());
}
