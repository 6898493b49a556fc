#include "batch/file_name_codec.h"
#include "batch/raw_file_scan.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

#include <fcntl.h>
#include <unistd.h>

// Valid UTF-8 reads as UTF-8; any other byte becomes U+DC80..U+DCFF; either way
// the text turns back into the very same bytes.
TEST(FileNameCodecTest, EveryNameTurnsBackIntoItsBytes) {
  QTextCodec* codec = fileNameCodec();
  const struct {
    QByteArray bytes;
    QString text;
  } cases[] = {
      {"IMG_0001.CR2", "IMG_0001.CR2"},
      {"R\xC3\xA9union \xE2\x82\xAC \xF0\x9F\x93\xB7.CR3",
       QString::fromUtf8("R\xC3\xA9union \xE2\x82\xAC \xF0\x9F\x93\xB7.CR3")},
      {"bad\xFF\xFEname.CR2", QStringLiteral("bad") + QChar(0xDCFF) + QChar(0xDCFE) + QStringLiteral("name.CR2")},
      {"latin1 caf\xE9.CR2", QStringLiteral("latin1 caf") + QChar(0xDCE9) + QStringLiteral(".CR2")},
      {"cut \xE2\x82", QStringLiteral("cut ") + QChar(0xDCE2) + QChar(0xDC82)},
      {"overlong \xC0\xAF", QStringLiteral("overlong ") + QChar(0xDCC0) + QChar(0xDCAF)},
      {"surrogate \xED\xA0\x80", QStringLiteral("surrogate ") + QChar(0xDCED) + QChar(0xDCA0) + QChar(0xDC80)},
      {"past U+10FFFF \xF4\x90\x80\x80",
       QStringLiteral("past U+10FFFF ") + QChar(0xDCF4) + QChar(0xDC90) + QChar(0xDC80) + QChar(0xDC80)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codec->toUnicode(c.bytes), c.text) << c.bytes.toStdString();
    EXPECT_EQ(codec->fromUnicode(c.text), c.bytes) << c.bytes.toStdString();
  }
  // Read in pieces, a sequence cut between them is whole again.
  const QByteArray whole(
      "a\xE2\x82\xAC"
      "b\xF0\x9F\x93\xB7"
      "c\xFF");
  for (int cut = 1; cut < whole.size(); ++cut) {
    QTextDecoder decoder(codec);
    QString text = decoder.toUnicode(whole.left(cut));
    text += decoder.toUnicode(whole.mid(cut));
    EXPECT_EQ(text, codec->toUnicode(whole)) << cut;
  }
}

// With the codec as the locale's, a file whose name is not UTF-8 is listed and
// opened by the name the listing gives.
TEST(FileNameCodecTest, NamesThatAreNotUtf8AreFoundAndOpened) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray native = QFile::encodeName(dir.path()) + "/bad\xFF\xFEname.CR2";
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);

  QTextCodec* previous = QTextCodec::codecForLocale();
  QTextCodec::setCodecForLocale(fileNameCodec());
  const QStringList found = scanRawFiles(dir.path(), false);
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(QFile::encodeName(found.first()), native);
  QFile file(found.first());
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  QTextCodec::setCodecForLocale(previous);
}
