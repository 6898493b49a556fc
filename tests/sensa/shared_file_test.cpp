// One open file read by several streams and library objects: each stream reads as
// C buffered input does, at a position of its own, and both frames of a file
// decode from the one open.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sensa/sensa.h"

#ifdef TWINDLE_HAVE_FORGE
#include "forge/cr2_writer.h"
#include "forge/cr3_writer.h"
#endif

namespace {

class ScratchFile {
 public:
  explicit ScratchFile(const std::vector<unsigned char>& content) {
    char name[] = "/tmp/sensa-shared-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
  }
  ~ScratchFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Longer than the stream's buffer, with line ends scattered through it.
std::vector<unsigned char> patternedBytes(size_t size) {
  std::vector<unsigned char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = i % 97 == 40 ? '\n' : (unsigned char)(i * 7 + i / 251);
  return bytes;
}

enum class Op { Read, Seek, GetChar, Gets };

struct Step {
  Op op;
  int64_t a;  // Read: item size; Seek: offset; Gets: buffer size
  int64_t b;  // Read: item count; Seek: whence
};

// What one step gave back: the result, the bytes delivered, then the position and end mark.
struct Outcome {
  long result;
  std::string bytes;
  int64_t position;
  bool atEnd;
  bool operator==(const Outcome& o) const {
    return result == o.result && bytes == o.bytes && position == o.position && atEnd == o.atEnd;
  }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "result " << o.result << ", " << o.bytes.size() << " bytes, at " << o.position
            << (o.atEnd ? ", at end" : "");
}

Outcome onStdio(FILE* file, const Step& step) {
  std::vector<char> out(size_t(step.op == Op::Read ? step.a * step.b : std::max<int64_t>(step.a, 1)), '\xEE');
  Outcome o{};
  switch (step.op) {
    case Op::Read:
      o.result = long(std::fread(out.data(), size_t(step.a), size_t(step.b), file));
      o.bytes.assign(out.data(), out.size());
      break;
    case Op::Seek:
      o.result = fseeko(file, off_t(step.a), int(step.b));
      break;
    case Op::GetChar:
      o.result = std::getc(file);
      break;
    case Op::Gets:
      o.result = std::fgets(out.data(), int(step.a), file) != nullptr;
      o.bytes.assign(out.data(), out.size());
      break;
  }
  o.position = int64_t(ftello(file));
  o.atEnd = std::feof(file) != 0;
  return o;
}

Outcome onStream(Sensa_abstract_datastream& stream, const Step& step) {
  std::vector<char> out(size_t(step.op == Op::Read ? step.a * step.b : std::max<int64_t>(step.a, 1)), '\xEE');
  Outcome o{};
  switch (step.op) {
    case Op::Read:
      o.result = stream.read(out.data(), size_t(step.a), size_t(step.b));
      o.bytes.assign(out.data(), out.size());
      break;
    case Op::Seek:
      o.result = stream.seek(step.a, int(step.b));
      break;
    case Op::GetChar:
      o.result = stream.get_char();
      break;
    case Op::Gets:
      o.result = stream.gets(out.data(), int(step.a)) != nullptr;
      o.bytes.assign(out.data(), out.size());
      break;
  }
  o.position = stream.tell();
  o.atEnd = stream.eof() != 0;
  return o;
}

TEST(FileStream, CountsPositionsAndEndMarksAsCBufferedInput) {
  const int64_t size = 40000;
  ScratchFile file(patternedBytes(size_t(size)));
  const Step steps[] = {
      {Op::Read, 1, 64},        {Op::Read, 4, 3},
      {Op::GetChar, 0, 0},      {Op::Gets, 200, 0},
      {Op::Gets, 1, 0},         {Op::Seek, 16380, 0},
      {Op::Read, 1, 10},     // across the end of the buffered block
      {Op::Read, 1, 20000},  // longer than the buffer
      {Op::Seek, -100, 1},      {Op::Read, 8, 2},
      {Op::Seek, -3, 2},        {Op::Read, 2, 4},  // a partial item at the end
      {Op::Read, 1, 1},         {Op::GetChar, 0, 0},
      {Op::Seek, -1, 0},  // fails, keeps the end mark
      {Op::Seek, 0, 1},         {Op::Seek, size + 50, 0},
      {Op::GetChar, 0, 0},      {Op::Seek, -(size + 60), 1},
      {Op::Seek, 5, 7},         {Op::Seek, -2, 2},
      {Op::Read, 1, 2},  // exactly to the end: no end mark yet
      {Op::Read, 1, 0},         {Op::Gets, 10, 0},
      {Op::Seek, -5, 2},        {Op::Gets, 64, 0},
      {Op::Gets, 64, 0},        {Op::Seek, 3, 2},
      {Op::Read, 1, 1},         {Op::Seek, 0, 0},
      {Op::Read, 1, size + 10},
  };
  FILE* reference = std::fopen(file.path(), "rb");
  ASSERT_NE(reference, nullptr);
  Sensa_bigfile_datastream stream(file.path());
  ASSERT_TRUE(stream.valid());
  EXPECT_EQ(stream.size(), size);
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    EXPECT_EQ(onStream(stream, steps[i]), onStdio(reference, steps[i])) << "step " << i;
  std::fclose(reference);
}

TEST(FileStream, StreamsOnOneOpenFileKeepPositionsOfTheirOwn) {
  const std::vector<unsigned char> bytes = patternedBytes(50000);
  ScratchFile file(bytes);
  const std::shared_ptr<Sensa_shared_file> shared = Sensa_shared_file::open(file.path());
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->name(), file.path());
  EXPECT_EQ(shared->size(), 50000);
  Sensa_bigfile_datastream first(shared);
  Sensa_bigfile_datastream second(shared);
  EXPECT_STREQ(second.fname(), file.path());
  ASSERT_EQ(first.seek(30000, 0), 0);
  ASSERT_EQ(second.seek(10, 0), 0);
  unsigned char got[3] = {};
  for (int step = 0; step < 3; ++step) {
    ASSERT_EQ(first.read(got, 1, 3), 3);
    EXPECT_EQ(got[2], bytes[30000 + 3 * step + 2]);
    EXPECT_EQ(second.get_char(), bytes[10 + step]);
  }
  EXPECT_EQ(first.tell(), 30009);
  EXPECT_EQ(second.tell(), 13);
  // Gone by name, the file stays readable through the open.
  std::remove(file.path());
  EXPECT_EQ(second.read_at(got, 3, 49998), 2u);
  EXPECT_EQ(got[1], bytes[49999]);
}

TEST(FileStream, OnlyRegularFilesOpen) {
  int error = -1;
  EXPECT_EQ(Sensa_shared_file::open("/nonexistent/sensa/file.CR2", &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(Sensa_shared_file::open("/tmp", &error), nullptr);
  EXPECT_EQ(error, 0) << "a directory opens but is no regular file";
  // Nothing writes to the FIFO: waiting for a writer would never end.
  const std::string fifo = std::string("/tmp/sensa-fifo-") + std::to_string(getpid());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Sensa_shared_file::open(fifo.c_str(), &error), nullptr);
  EXPECT_EQ(error, 0);
  auto lib = std::make_unique<Sensa>(0x2);
  EXPECT_EQ(lib->open_file(fifo.c_str()), SENSA_IO_ERROR);
  std::remove(fifo.c_str());
  EXPECT_FALSE(Sensa_bigfile_datastream(std::shared_ptr<const Sensa_shared_file>()).valid());
  EXPECT_EQ(lib->open_shared_file(nullptr), SENSA_IO_ERROR);
}

#ifdef TWINDLE_HAVE_FORGE

size_t mismatches(const Sensa& sensa, const forge::ForgeFrame& expected) {
  size_t count = 0;
  for (int row = 0; row < expected.height; ++row) {
    const uint16_t* got = sensa.rawImage + size_t(row) * (sensa.rawPitch / 2);
    for (int col = 0; col < expected.width; ++col) count += got[col] != expected.at(row, col);
  }
  return count;
}

struct ForgedSource {
  const char* name;  // a CR3 under a CR2's name is still a CR3
  bool cr3;
};

class SharedOpen : public ::testing::TestWithParam<ForgedSource> {};

// Two objects, one per frame, read one open file whose name is already gone; each
// frame decodes as forged, the first one's untouched by the second's decoding.
TEST_P(SharedOpen, BothFramesDecodeFromOneOpenFile) {
  const ForgedSource& source = GetParam();
  const std::string path = std::string("/tmp/") + std::to_string(getpid()) + source.name;
  std::vector<forge::ForgeFrame> frames;
  if (source.cr3) {
    forge::Cr3ForgeOptions options;
    options.width = 1280;
    options.height = 640;
    options.writeTruth = false;
    frames = forge::writeCr3(options, path).frames;
  } else {
    forge::Cr2ForgeOptions options;
    options.width = 1280;
    options.height = 640;
    options.writeTruth = false;
    frames = forge::writeCr2(options, path).frames;
  }
  std::shared_ptr<Sensa_shared_file> file = Sensa_shared_file::open(path.c_str());
  std::remove(path.c_str());
  ASSERT_NE(file, nullptr);

  std::unique_ptr<Sensa> objects[2] = {std::make_unique<Sensa>(0x2), std::make_unique<Sensa>(0x2)};
  for (unsigned frame = 0; frame < 2; ++frame) {
    Sensa& lib = *objects[frame];
    lib.frameIndex = frame;
    ASSERT_EQ(lib.open_shared_file(file), 0) << frame;
    EXPECT_EQ(lib.container, source.cr3 ? Sensa_container::Cr3 : Sensa_container::Tiff);
    ASSERT_EQ(lib.unpack(), 0) << frame;
    EXPECT_EQ(lib.dataErrorCount, 0u);
  }
  file.reset();  // the objects keep it open
  EXPECT_EQ(mismatches(*objects[0], frames[0]), 0u);
  EXPECT_EQ(mismatches(*objects[1], frames[1]), 0u);
  objects[0]->recycle();
  EXPECT_EQ(objects[0]->container, Sensa_container::Unknown);
}

INSTANTIATE_TEST_SUITE_P(Containers, SharedOpen,
                         ::testing::Values(ForgedSource{"cr2.CR2", false}, ForgedSource{"cr3.CR3", true},
                                           ForgedSource{"cr3.CR2", true}),
                         [](const ::testing::TestParamInfo<ForgedSource>& info) {
                           std::string name = info.param.name;
                           name[3] = '_';
                           return name;
                         });

#endif

}  // namespace
