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
  for (const char* name : {"shoot/b.CR3", "shoot/a.cr2", "shoot/sub/c.CR2", "shoot/notes.txt", "single.jpg"}) {
    QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // A broken link is an input of its own, whose analysis says what is wrong with it.
  ASSERT_TRUE(QFile::link(dir.filePath("nowhere.CR2"), dir.filePath("link.CR2")));
  const QString shoot = dir.filePath("shoot");
  QStringList missing;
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
  EXPECT_EQ(roots, QStringList({"", shoot, shoot, shoot, ""}));
  EXPECT_EQ(missing, QStringList({dir.filePath("gone.CR3")}));
  EXPECT_EQ(collectInputs({shoot}, false, nullptr).size(), 2);
}
