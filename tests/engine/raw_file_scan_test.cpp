#include "batch/raw_file_scan.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

QStringList sorted(QStringList list) {
  list.sort();
  return list;
}

}  // namespace

TEST(RawFileScanTest, RawNamesInAnyCaseWithoutHiddenEntries) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"A.CR2", "b.cr3", "c.jpg", ".d.cr2", "e.Cr3", "sub/f.cr2", ".hidden/g.cr2",
                           "sub/deeper/h.CR3", "folder.cr2/j.cr2"})
    touch(dir.filePath(QStringLiteral("root/") + name));
  touch(dir.filePath("elsewhere/i.cr2"));
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("root/linked")));
  // A link to nothing is listed, so its analysis can say so.
  ASSERT_TRUE(QFile::link(dir.filePath("gone.CR2"), dir.filePath("root/k.CR2")));
  const QDir root(dir.filePath("root"));

  bool cancelled = true;
  EXPECT_EQ(
      sorted(scanRawFiles(root.path(), false, &cancelled)),
      QStringList({root.filePath("A.CR2"), root.filePath("b.cr3"), root.filePath("e.Cr3"), root.filePath("k.CR2")}));
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(sorted(scanRawFiles(root.path(), true)),
            QStringList({root.filePath("A.CR2"), root.filePath("b.cr3"), root.filePath("e.Cr3"),
                         root.filePath("folder.cr2/j.cr2"), root.filePath("k.CR2"), root.filePath("linked/i.cr2"),
                         root.filePath("sub/deeper/h.CR3"), root.filePath("sub/f.cr2")}));

  int seen = 0;
  EXPECT_TRUE(scanRawFiles(root.path(), true, &cancelled, [&](const QString&) { return ++seen < 2; }).isEmpty());
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(scanRawFiles(root.filePath("A.CR2"), true).isEmpty());
  EXPECT_TRUE(scanRawFiles(QString(), true).isEmpty());
}

// Links to folders are followed, each folder read once: links back up the tree,
// into it, or twice to one folder outside it list no file twice and end.
TEST(RawFileScanTest, LinkedFoldersAreReadOnceEach) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"root/a.cr2", "root/sub/b.cr2", "outside/c.cr2", "outside/deep/d.cr3"})
    touch(dir.filePath(name));
  const QDir root(dir.filePath("root"));
  const struct {
    const char* link;
    const char* target;
  } links[] = {
      {"root/sub/up", "root"},                  // a loop back to the top
      {"root/sub/self", "root/sub"},            // a loop onto itself
      {"root/1-into-sub", "root/sub"},          // into the tree, met before the folder itself
      {"root/out1", "outside"},                 // two links to one folder outside
      {"root/out2", "outside"},                 //
      {"root/sub/deep-again", "outside/deep"},  // a folder the first link reaches too
      {"outside/deep/back", "root"},            // a loop from outside back in
  };
  for (const auto& link : links) ASSERT_TRUE(QFile::link(dir.filePath(link.target), dir.filePath(link.link)));

  const QStringList files = scanRawFiles(root.path(), true);
  EXPECT_EQ(sorted(files), QStringList({root.filePath("a.cr2"), root.filePath("out1/c.cr2"),
                                        root.filePath("out1/deep/d.cr3"), root.filePath("sub/b.cr2")}));
  // Without recursing, no link is followed.
  EXPECT_EQ(scanRawFiles(root.path(), false), QStringList({root.filePath("a.cr2")}));
}
