/*
 * Checks the starting values of the two work items, the text detectStateText gives each detection
 * state, and the Qt meta-type registrations that let the items cross queued signal connections and
 * sit inside a QVariant as iterable lists.
 */
#include "pipeline/cr2_work_items.h"
#include "pipeline/detection_state.h"

#include <gtest/gtest.h>

#include <QSequentialIterable>
#include <QVariant>

TEST(WorkItems, DataItemStartsUnanalysedWithEmptyCameraAndDate) {
  const CR2_data_item item;
  EXPECT_EQ(item.id, -1);
  // A fresh item's state maps to the same text as state 0.
  EXPECT_EQ(detectStateText(item.detectState), "Analyzing");
  EXPECT_TRUE(item.make.isEmpty());
  EXPECT_TRUE(item.model.isEmpty());
  EXPECT_TRUE(item.bodySerial.isEmpty());
  EXPECT_EQ(item.rawWidth, 0);
  EXPECT_EQ(item.rawHeight, 0);
  EXPECT_TRUE(item.shotDate.isNull());
}

TEST(WorkItems, JobItemDefaultsToCompressedWithEmbeddedProfile) {
  const CR2_job_item job;
  EXPECT_EQ(job.id, -1);
  EXPECT_TRUE(job.options.compressed);
  EXPECT_TRUE(job.options.embedProfile);
  EXPECT_FALSE(job.options.subtractBlack);
  EXPECT_EQ(job.options.processingType, ExtractSecondFrame);
  EXPECT_EQ(job.options.whiteLevel, SpecularWhite);
  EXPECT_EQ(job.options.existingFile, SkipExisting);
  EXPECT_TRUE(job.sourcePath.isEmpty());
  EXPECT_TRUE(job.targetFolder.isEmpty());
  EXPECT_TRUE(job.frame1Name.isEmpty());
  EXPECT_TRUE(job.frame2Name.isEmpty());
  EXPECT_TRUE(job.outputRoot.isEmpty());
  EXPECT_TRUE(job.relativeFolder.isEmpty());
}

TEST(WorkItems, DetectionStateTexts) {
  const struct {
    int state;
    const char* text;
  } cases[] = {
      {0, "Analyzing"},
      {1, "OK"},
      {2, "Unsupported camera"},
      {3, "Not DualPixelRaw"},
      {4, "DualPixel RAW"},
      {5, "Error"},
      {-1, ""},
      {6, ""},
  };
  // States outside 0 to 5, such as -1 and 6, map to an empty text rather than failing.
  for (const auto& c : cases) EXPECT_EQ(detectStateText(c.state), QString::fromLatin1(c.text)) << c.state;
}

TEST(WorkItems, RegisteredUnderTheirNamesForQueuedCalls) {
  // Looking a type up by its name must give the same id the template gives, which only holds if
  // each type was registered under exactly that name.
  EXPECT_EQ(QMetaType::type("CR2_job_item"), qMetaTypeId<CR2_job_item>());
  EXPECT_EQ(QMetaType::type("CR2_data_item"), qMetaTypeId<CR2_data_item>());
  EXPECT_EQ(QMetaType::type("CR2_job_list"), qMetaTypeId<CR2_job_list>());
  EXPECT_NE(QMetaType::type("QList<CR2_data_item>"), int(QMetaType::UnknownType));
}

TEST(WorkItems, ListsInAVariantIterateAsSequences) {
  CR2_job_item first;
  first.id = 7;
  CR2_job_item second;
  second.id = 9;
  const QVariant jobs = QVariant::fromValue(CR2_job_list{first, second});
  ASSERT_TRUE(jobs.canConvert<QVariantList>());
  QList<int> ids;
  // Iterating as a QSequentialIterable keeps the jobs' order, so the ids come back as 7 then 9.
  for (const QVariant& v : jobs.value<QSequentialIterable>()) ids.append(v.value<CR2_job_item>().id);
  EXPECT_EQ(ids, QList<int>({7, 9}));

  CR2_data_item item;
  item.path = QStringLiteral("/photos/IMG_0001.CR2");
  const QVariant items = QVariant::fromValue(QList<CR2_data_item>{item});
  ASSERT_TRUE(items.canConvert<QVariantList>());
  const auto converted = items.value<QVariantList>();
  ASSERT_EQ(converted.size(), 1);
  EXPECT_EQ(converted.first().value<CR2_data_item>().path, item.path);
}
