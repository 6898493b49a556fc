/*
 * Drives TWD_BatchJobBuilder the way a conversion does, resolving each job of a batch in order,
 * and checks the output names, sequence numbers, output folders and clashes between sources it
 * produces. jobsFor makes jobs whose ids are their positions in the path list. resolveInOrder
 * feeds them one at a time with a capture date per id, because the builder keeps state across
 * resolve calls: the next sequence number, the longest name and the names already given.
 * relativepath is tested on its own against real folders in a temporary directory, including a
 * symbolic link.
 */
#include "batch/batch_jobs.h"
#include "batch/twd_prefs.h"
#include "pipeline/job_outputs.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

namespace {

using Part = TWD_FilenamePartState;

// Ids equal the index in `paths`, so removing a job from the list leaves a gap in the ids.
CR2_job_list jobsFor(const QStringList& paths) {
  CR2_job_list jobs;
  for (int i = 0; i < paths.size(); ++i) {
    CR2_job_item job;
    job.id = i;
    job.sourcePath = paths.at(i);
    jobs.append(job);
  }
  return jobs;
}

// The jobs of a batch resolved one by one in the batch's order, as a conversion
// does; shotDateOf gives the capture date of a job's id (none: no dates known).
CR2_job_list resolveInOrder(TWD_BatchJobBuilder& builder, const CR2_job_list& jobs,
                            const std::function<QDateTime(int id)>& shotDateOf = nullptr) {
  CR2_job_list resolved;
  for (const CR2_job_item& job : jobs)
    resolved.append(builder.resolve(job, shotDateOf ? shotDateOf(job.id) : QDateTime()));
  return resolved;
}

}  // namespace

TEST(BatchJobsTest, SequenceNumbersRunAcrossFilesAndCarryOver) {
  TWD_BatchOptions options;
  // The name pattern is the source's base name followed by a three-digit sequence number.
  options.naming.parts[0] = Part::item(Part::Filename);
  options.naming.parts[1] = Part::item(Part::Sequence3);
  options.startSequence = 1;
  options.processingType = ExtractBothFrames;
  TWD_BatchJobBuilder builder(options, TWD_prefs());
  // The sequence follows the chosen files, not their ids: the second file is left out.
  CR2_job_list chosen = jobsFor({"/p/IMG_1.CR2", "/p/IMG_left_out.CR2", "/p/IMG_22.x.CR3", "/p/IMG_3.CR2"});
  // Leaves ids 0, 2 and 3, which take sequence numbers 1, 2 and 3.
  chosen.removeAt(1);
  const CR2_job_list jobs = resolveInOrder(builder, chosen);
  ASSERT_EQ(jobs.size(), 3);
  // With start 1 the stem is "IMG_1" + "001"; the frames get the marks -1 and -2.
  EXPECT_EQ(jobs[0].frame1Name, "IMG_1001-1.dng");
  EXPECT_EQ(jobs[0].frame2Name, "IMG_1001-2.dng");
  EXPECT_EQ(jobs[1].id, 2);
  // Only the text after the last dot is dropped, so the stem keeps "IMG_22.x". The number 002
  // comes from the job's place in the batch, not from its id 2.
  EXPECT_EQ(jobs[1].frame2Name, "IMG_22.x002-2.dng");
  EXPECT_EQ(jobs[2].frame1Name, "IMG_3003-1.dng");
  // Numbers 1 to 3 were used, so 4 is next.
  EXPECT_EQ(builder.nextSequence(), 4);
  // The longest name given in the batch comes from the longest stem: 17 characters against 14 for
  // "IMG_1001-1.dng".
  EXPECT_EQ(builder.longestName(), "IMG_22.x002-1.dng");
  for (const CR2_job_item& job : jobs) {
    // Neither an output mode nor an output folder is set, so no target folder is given.
    EXPECT_TRUE(job.targetFolder.isEmpty());
    EXPECT_EQ(job.options.processingType, ExtractBothFrames);
  }

  // With DdMMyyyy, a shot on 1 May 2023 adds "01052023", giving "IMG_101052023".
  options.naming.parts[1] = Part::item(Part::DateDdMMyyyy);
  options.processingType = ExtractSecondFrame;
  TWD_BatchJobBuilder dated(options, TWD_prefs());
  const QDateTime shot(QDate(2023, 5, 1), QTime(10, 20, 30));
  const CR2_job_list second = resolveInOrder(dated, jobsFor({"/p/IMG_1.CR2", "/p/IMG_2.CR2"}),
                                             [&](int id) { return id == 0 ? shot : QDateTime(); });
  // ExtractSecondFrame leaves frame 1 without a name.
  EXPECT_TRUE(second[0].frame1Name.isEmpty());
  EXPECT_EQ(second[0].frame2Name, "IMG_101052023-2.dng");
  // Id 1 has no capture date, so the date part adds nothing.
  EXPECT_EQ(second[1].frame2Name, "IMG_2-2.dng");
  // The pattern has no sequence part, so the counter stays at the start value.
  EXPECT_EQ(dated.nextSequence(), 1);

  // One merged DNG per source, named like frame 1's with the mark "HR".
  options.naming.parts[1] = Part::item(Part::Sequence3);
  options.processingType = MergeBothFrames;
  // Going by the expected names, suffixChoice 1 joins the mark with "_" and 0 joins it with "-".
  options.suffixChoice = 1;
  TWD_BatchJobBuilder merged(options, TWD_prefs());
  const CR2_job_list one = resolveInOrder(merged, jobsFor({"/p/IMG_1.CR2", "/p/IMG_2.CR3"}));
  EXPECT_EQ(one[0].frame1Name, "IMG_1001_HR.dng");
  // The merged DNG is the only output and is named in frame1Name.
  EXPECT_TRUE(one[0].frame2Name.isEmpty());
  EXPECT_EQ(one[1].frame1Name, "IMG_2002_HR.dng");
  // Each source uses one number, even when it has two outputs.
  EXPECT_EQ(merged.nextSequence(), 3);
  EXPECT_EQ(one[0].options.processingType, MergeBothFrames);

  // Both views: frame 1's name with the marks "VA" and "VB", one sequence number.
  options.processingType = ExportViews;
  options.suffixChoice = 0;
  TWD_BatchJobBuilder views(options, TWD_prefs());
  const CR2_job_list two = resolveInOrder(views, jobsFor({"/p/IMG_1.CR2", "/p/IMG_2.CR3"}));
  EXPECT_EQ(two[0].frame1Name, "IMG_1001-VA.dng");
  EXPECT_EQ(two[0].frame2Name, "IMG_1001-VB.dng");
  EXPECT_EQ(two[1].frame1Name, "IMG_2002-VA.dng");
  EXPECT_EQ(views.nextSequence(), 3);
}

TEST(BatchJobsTest, RelativePathStopsAtTheRoot) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir().mkpath(dir.filePath("in/a/b"));
  const QDir input(dir.filePath("in"));
  // The folders from the input root down to the target, in order.
  EXPECT_EQ(relativepath(input, QDir(dir.filePath("in/a/b"))), QStringList({"a", "b"}));
  // The input folder itself gives an empty list.
  EXPECT_EQ(relativepath(input, QDir(dir.filePath("in"))), QStringList());
  // The root is matched regardless of letter case here.
  EXPECT_EQ(relativepath(QDir(dir.filePath("IN")), QDir(dir.filePath("in/a"))), QStringList({"a"}));
  // A folder outside the input tree gives an empty list.
  EXPECT_EQ(relativepath(input, QDir(dir.filePath("elsewhere/c"))), QStringList());
  // Walking up from the file-system root never meets the input folder.
  EXPECT_EQ(relativepath(input, QDir("/")), QStringList());
  // A link into the input tree names the same folders as its target.
  ASSERT_TRUE(QFile::link(dir.filePath("in"), dir.filePath("link")));
  EXPECT_EQ(relativepath(QDir(dir.filePath("link")), QDir(dir.filePath("in/a/b"))), QStringList({"a", "b"}));
}

TEST(BatchJobsTest, OutputFolders) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir().mkpath(dir.filePath("in/a/b"));
  TWD_BatchOptions options;
  options.inputFolder = dir.filePath("in");
  options.outputFolder = dir.filePath("out");
  // Mirroring needs all of these together: a new location, recursion and preserved subfolders.
  options.outputMode = SaveInNewLocation;
  options.recurseSubfolders = true;
  options.preserveSubfolders = true;
  const QStringList sources = {dir.filePath("in/a/b/X.CR2"), dir.filePath("in/Y.CR2"), dir.filePath("in/a/b/Z.CR3"),
                               dir.filePath("other/W.CR2")};

  TWD_BatchJobBuilder mirrored(options, TWD_prefs());
  const CR2_job_list jobs = resolveInOrder(mirrored, jobsFor(sources));
  ASSERT_EQ(jobs.size(), 4);
  // The relative folder is joined with "/" and appended to the output root to form the target.
  EXPECT_EQ(jobs[0].relativeFolder, "a/b");
  EXPECT_EQ(jobs[0].targetFolder, dir.filePath("out/a/b"));
  EXPECT_EQ(jobs[0].outputRoot, dir.filePath("out"));
  // A source directly in the input folder lands in the output root.
  EXPECT_EQ(jobs[1].relativeFolder, "");
  EXPECT_EQ(jobs[1].targetFolder, dir.filePath("out"));
  EXPECT_EQ(jobs[2].targetFolder, dir.filePath("out/a/b"));
  // A source outside the input tree also falls back to the output root.
  EXPECT_EQ(jobs[3].targetFolder, dir.filePath("out"));

  // Each row drops one condition for mirroring: recursion, preservation, an input folder, an
  // output folder or the new-location mode.
  const struct {
    int mode;
    bool recurse;
    bool preserve;
    QString input;
    QString output;
    QString target;
  } cases[] = {
      {SaveInNewLocation, true, false, dir.filePath("in"), dir.filePath("out"), dir.filePath("out")},
      {SaveInNewLocation, false, true, dir.filePath("in"), dir.filePath("out"), dir.filePath("out")},
      {SaveInNewLocation, true, true, QString(), dir.filePath("out"), dir.filePath("out")},
      {SaveInNewLocation, true, true, dir.filePath("in"), QString(), QString()},
      {SaveInSameLocation, true, true, dir.filePath("in"), dir.filePath("out"), QString()},
  };
  for (const auto& c : cases) {
    options.outputMode = c.mode;
    options.recurseSubfolders = c.recurse;
    options.preserveSubfolders = c.preserve;
    options.inputFolder = c.input;
    options.outputFolder = c.output;
    TWD_BatchJobBuilder builder(options, TWD_prefs());
    // Only X.CR2, two folders deep, is resolved, so any mirroring would show up as "a/b".
    const CR2_job_item job = resolveInOrder(builder, jobsFor({sources[0]})).first();
    EXPECT_EQ(job.targetFolder, c.target) << c.mode << c.recurse << c.preserve;
    // Without mirroring, outputRoot and relativeFolder stay empty. The target is then the plain
    // output folder, or empty when there is no output folder or the mode is SaveInSameLocation.
    EXPECT_TRUE(job.outputRoot.isEmpty());
    EXPECT_TRUE(job.relativeFolder.isEmpty());
  }
}

// Sources of one batch that the pattern gives one name, in the batch's order:
// the first keeps the name, each later one takes the first "-(n)" that no earlier
// source holds, for all of its outputs, and names the source that had it. Only
// what follows the last dot is the extension.
TEST(BatchJobsTest, SourcesOfOneBatchAreNamedApart) {
  const QString in = QStringLiteral("/shoot");
  const struct {
    const char* name;
    TWD_ProcessingType type;
    bool toOneFolder;  // else beside each source
    QStringList sources;
    QList<QStringList> outputs;  // per source, jobOutputNames without the empty ones
    QStringList takenBy;
  } cases[] = {
      {"two cards",
       ExtractSecondFrame,
       true,
       {"/shoot/a/IMG_0001.CR3", "/shoot/b/IMG_0001.CR3", "/shoot/c/IMG_0001.CR3"},
       {{"IMG_0001-2.dng"}, {"IMG_0001-2-(1).dng"}, {"IMG_0001-2-(2).dng"}},
       {"", "a/IMG_0001.CR3", "a/IMG_0001.CR3"}},
      {"two cards, each beside its source",
       ExtractSecondFrame,
       false,
       {"/shoot/a/IMG_0001.CR3", "/shoot/b/IMG_0001.CR3"},
       {{"IMG_0001-2.dng"}, {"IMG_0001-2.dng"}},
       {"", ""}},
      {"a CR2 beside a CR3, both frames",
       ExtractBothFrames,
       false,
       {"/shoot/IMG_0003.CR2", "/shoot/IMG_0003.CR3"},
       {{"IMG_0003-1.dng", "IMG_0003-2.dng"}, {"IMG_0003-1-(1).dng", "IMG_0003-2-(1).dng"}},
       {"", "IMG_0003.CR2"}},
      {"dates and edits in the name",
       ExtractSecondFrame,
       true,
       {"/shoot/2024.06.01_0001.CR3", "/shoot/2024.06.01_0002.CR3", "/shoot/IMG_0003.CR2",
        "/shoot/IMG_0003.edited.CR2"},
       {{"2024.06.01_0001-2.dng"}, {"2024.06.01_0002-2.dng"}, {"IMG_0003-2.dng"}, {"IMG_0003.edited-2.dng"}},
       {"", "", "", ""}},
      {"views and their maps move together",
       ExportViews,
       true,
       {"/elsewhere/IMG.CR3", "/shoot/a/IMG.CR3"},
       {{"IMG-VA.dng", "IMG-VB.dng", "IMG-disparity.tif", "IMG-confidence.tif", "IMG-disparity.png"},
        {"IMG-VA-(1).dng", "IMG-VB-(1).dng", "IMG-disparity-(1).tif", "IMG-confidence-(1).tif",
         "IMG-disparity-(1).png"}},
       {"", "/elsewhere/IMG.CR3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TWD_BatchOptions options;
    options.processingType = c.type;
    options.inputFolder = in;
    options.recurseSubfolders = true;
    // Otherwise no output mode is set, so each output goes beside its source and names clash only
    // within one folder.
    if (c.toOneFolder) {
      options.outputMode = SaveInNewLocation;
      options.outputFolder = QStringLiteral("/out");
    }
    TWD_BatchJobBuilder builder(options, TWD_prefs());
    const CR2_job_list jobs = resolveInOrder(builder, jobsFor(c.sources));
    ASSERT_EQ(jobs.size(), c.sources.size());
    for (int i = 0; i < jobs.size(); ++i) {
      QStringList names;
      // jobOutputNames lists empty entries for outputs the processing type does not make; they are
      // dropped before comparing.
      for (const QString& name : jobOutputNames(jobs[i]))
        if (!name.isEmpty()) names << name;
      EXPECT_EQ(names, c.outputs[i]) << i;
      // nameTakenBy names the source that first held the name: relative to the input folder when
      // it lies inside it ("a/IMG_0001.CR3", even for the third source), absolute otherwise
      // ("/elsewhere/IMG.CR3"), and empty for a source that keeps its name.
      EXPECT_EQ(jobs[i].nameTakenBy, c.takenBy[i]) << i;
    }
  }
}
