// How a DNG file gets its name: the temporary file it is written to, the final
// rename that may or may not replace a file, and the removal of temporaries left
// by conversions that died.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dng/dng_exception.h"
#include "dng/dng_file_stream.h"
#include "dng/dng_temporary_file.h"
#include "dng_test_negative.h"

namespace {

using dng_test::ScratchFolder;

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> sortedEntries(const ScratchFolder& folder) {
  std::vector<std::string> names = folder.entries();
  std::sort(names.begin(), names.end());
  return names;
}

// A process id that no process has any more: a child that has ended and been reaped.
long endedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

TEST(DngFileOutput, TheTemporaryFileNamesItsOwner) {
  ScratchFolder folder;
  dng_file_stream stream(folder.file("IMG_1-2.dng").c_str(), true);
  const std::string temporary = stream.TemporaryPath();
  const std::string name = temporary.substr(temporary.find_last_of('/') + 1);
  const std::string prefix = ".IMG_1-2.dng.twindle-" + std::to_string(getpid()) + "-";
  EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
  EXPECT_EQ(dng_temporary_owner(name), getpid());
  EXPECT_EQ(sortedEntries(folder), std::vector<std::string>{name});
}

TEST(DngFileOutput, OnlyOurTemporaryNamesHaveAnOwner) {
  const struct {
    const char* name;
    long owner;
  } cases[] = {
      {".IMG_1.dng.twindle-4242-0badcafe.tmp", 4242},
      {".a.twindle-7-1.tmp", 7},
      {"IMG_1.dng.twindle-4242-0badcafe.tmp", 0},  // not hidden
      {".IMG_1.dng.twindle--0badcafe.tmp", 0},
      {".IMG_1.dng.twindle-4242-.tmp", 0},
      {".IMG_1.dng.twindle-42x2-0badcafe.tmp", 0},
      {".IMG_1.dng.twindle-4242-0BADCAFE.tmp", 0},
      {".IMG_1.dng.twindle-4242-0badcafe.tmp~", 0},
      {".twindle-4242-0badcafe.tmp", 0},  // no name before our mark
      {".IMG_1.dng.twindle-1234567890-0badcafe.tmp", 0},
      {".IMG_1.dng.1092f3a.tmp", 0},  // another program's temporary
      {"IMG_1.dng", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(dng_temporary_owner(c.name), c.owner) << c.name;
}

// Only regular files with our name whose owner has ended are removed: never a
// running conversion's file, a folder, a link or anybody else's file.
TEST(DngFileOutput, OrphanedTemporariesAreRemovedAndNothingElse) {
  ScratchFolder folder;
  const long ended = endedProcess();
  const std::string orphan = ".IMG_1.dng.twindle-" + std::to_string(ended) + "-00000001.tmp";
  const std::string running = ".IMG_2.dng.twindle-" + std::to_string(getpid()) + "-00000002.tmp";
  const std::string linked = ".IMG_3.dng.twindle-" + std::to_string(ended) + "-00000003.tmp";
  const std::string folderLike = ".IMG_4.dng.twindle-" + std::to_string(ended) + "-00000004.tmp";
  for (const std::string& name : {orphan, running, std::string("IMG_5.dng"), std::string(".IMG_6.dng.4f2a.tmp")})
    writeText(folder.file(name), name);
  ASSERT_EQ(symlink(folder.file("IMG_5.dng").c_str(), folder.file(linked).c_str()), 0);
  ASSERT_EQ(mkdir(folder.file(folderLike).c_str(), 0755), 0);

  EXPECT_EQ(dng_remove_orphaned_temporaries(folder.path()), 1);
  std::vector<std::string> expected = {".IMG_6.dng.4f2a.tmp", "IMG_5.dng", running, linked, folderLike};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sortedEntries(folder), expected);
  EXPECT_EQ(contentOf(folder.file("IMG_5.dng")), "IMG_5.dng");
  EXPECT_EQ(dng_remove_orphaned_temporaries(folder.file("no-such-folder")), 0);
  rmdir(folder.file(folderLike).c_str());
}

// The final name when a file got it after the output was begun: replaced only
// when replacing is allowed; otherwise the next name offered, or an error that
// leaves the file and no temporary.
TEST(DngFileOutput, CommitReplacesOnlyWhenAllowed) {
  const struct {
    const char* name;
    bool noReplace;
    std::vector<std::string> offered;  // names the stream is offered in turn; then none
    std::string takenBy;               // what has the name: "file", "link" (dangling) or none
    const char* finalName;             // where the bytes end up; null when the commit fails
  } cases[] = {
      {"free name", true, {}, "", "out.dng"},
      {"taken, no other name", true, {}, "file", nullptr},
      {"taken by a dangling link", true, {}, "link", nullptr},
      {"taken, the next name offered", true, {"out-(1).dng"}, "file", "out-(1).dng"},
      {"taken, and so is the first name offered", true, {"taken.dng", "out-(2).dng"}, "file", "out-(2).dng"},
      {"taken, offers run out", true, {"taken.dng"}, "file", nullptr},
      {"taken, replacing allowed", false, {}, "file", "out.dng"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const std::string path = folder.file("out.dng");
    writeText(folder.file("taken.dng"), "taken");
    std::vector<std::string> offered = c.offered;
    std::string finalPath;
    bool threwExists = false;
    {
      dng_file_stream stream(path.c_str(), true);
      if (c.noReplace) {
        stream.SetNoReplace([&] {
          if (offered.empty()) return std::string();
          const std::string next = folder.file(offered.front());
          offered.erase(offered.begin());
          return next;
        });
      }
      stream.Put("new DNG", 7);
      if (c.takenBy == "file") writeText(path, "somebody else's");
      if (c.takenBy == "link") {
        ASSERT_EQ(symlink(folder.file("nowhere").c_str(), path.c_str()), 0);
      }
      try {
        stream.Commit();
        finalPath = stream.FinalPath();
      } catch (const dng_exception& e) {
        threwExists = e.ErrorCode() == dng_error_file_exists;
      }
    }
    if (c.finalName) {
      EXPECT_EQ(finalPath, folder.file(c.finalName));
      EXPECT_EQ(contentOf(folder.file(c.finalName)), "new DNG");
    } else {
      EXPECT_TRUE(threwExists);
    }
    if (c.takenBy == "file" && c.noReplace) {
      EXPECT_EQ(contentOf(path), "somebody else's");
    }
    if (c.takenBy == "link") {
      struct stat st;
      EXPECT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(contentOf(folder.file("taken.dng")), "taken");
    for (const std::string& name : folder.entries()) EXPECT_EQ(dng_temporary_owner(name), 0) << name;
  }
}
