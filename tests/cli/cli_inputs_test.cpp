/*
 * Checks how collectInputs turns command-line paths into one ordered list of inputs: which files
 * are taken, the folder each came from, which missing paths are reported, and how links and files
 * reached twice are handled. Each test builds a tree of empty files in a temporary folder and
 * compares the paths returned with the expected order.
 */
#include "cli_inputs.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

TEST(CliInputsTest, FilesAsGivenFoldersSortedEachFileOnce) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QDir dir(tmp.path());
  // The files are empty, so only names and extensions count; notes.txt inside the folder is left
  // out of the result, while single.jpg named directly is kept.
  for (const char* name : {"shoot/b.CR3", "shoot/a.cr2", "shoot/sub/c.CR2", "shoot/notes.txt", "single.jpg"}) {
    QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // A broken link is an input of its own, whose analysis says what is wrong with it.
  ASSERT_TRUE(QFile::link(dir.filePath("nowhere.CR2"), dir.filePath("link.CR2")));
  const QString shoot = dir.filePath("shoot");
  QStringList missing;
  // shoot/b.CR3 is given again after its folder but appears once, where the folder walk put it;
  // gone.CR3 does not exist and lands in missing, not among the inputs.
  const QList<CliInput> inputs = collectInputs({dir.filePath("single.jpg"), shoot, dir.filePath("shoot/b.CR3"),
                                                dir.filePath("gone.CR3"), dir.filePath("link.CR2")},
                                               true, &missing);
  QStringList paths;
  QStringList roots;
  for (const CliInput& input : inputs) {
    paths << input.path;
    roots << input.inputFolder;
  }
  EXPECT_EQ(paths, QStringList({dir.filePath("single.jpg"), dir.filePath("shoot/a.cr2"), dir.filePath("shoot/b.CR3"),
                                dir.filePath("shoot/sub/c.CR2"), dir.filePath("link.CR2")}));
  // inputFolder is the given folder for files found inside it and empty for files named directly.
  EXPECT_EQ(roots, QStringList({"", shoot, shoot, shoot, ""}));
  EXPECT_EQ(missing, QStringList({dir.filePath("gone.CR3")}));
  // Without recursion only shoot's own a.cr2 and b.CR3 count, and a null missing list is accepted.
  EXPECT_EQ(collectInputs({shoot}, false, nullptr).size(), 2);
}

// With --recurse, links to folders are followed; a file reached by two ways (its
// own path and a link, or a folder linked twice) is taken once, by the first path.
TEST(CliInputsTest, LinkedFoldersAreFollowedAndEachFileTakenOnce) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QDir dir(tmp.path());
  for (const char* name : {"shoot/a.cr2", "shoot/sub/b.CR2", "elsewhere/c.CR3"}) {
    QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("shoot/linked")));
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("shoot/sub/linked-again")));
  // This link points shoot/sub back at shoot, so a walk that followed it without end would never
  // return.
  ASSERT_TRUE(QFile::link(dir.filePath("shoot"), dir.filePath("shoot/sub/loop")));
  ASSERT_TRUE(QFile::link(dir.filePath("shoot/a.cr2"), dir.filePath("shoot/z-same.cr2")));
  const QString shoot = dir.filePath("shoot");

  QStringList paths;
  for (const CliInput& input : collectInputs({shoot, dir.filePath("elsewhere")}, true, nullptr)) paths << input.path;
  // z-same.cr2 is dropped as a second path to a.cr2, and c.CR3 is kept only under shoot/linked,
  // the first path that reached it.
  EXPECT_EQ(paths, QStringList({dir.filePath("shoot/a.cr2"), dir.filePath("shoot/linked/c.CR3"),
                                dir.filePath("shoot/sub/b.CR2")}));
}
