// Converts one file on a fresh worker and prints its reports, one per line as the
// progress code, a tab and the report's text, then "finished N" with the number
// of processingFinished signals.
// The write-fault tests start it with limits a test process cannot take on
// itself: a process-wide file size limit would hit every thread of the tests.
#include "pipeline/twd_processing_thread.h"
#include "robustness_fixtures.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: run_one_job SOURCE OUT_FOLDER EXISTING_FILE_POLICY\n");
    return 2;
  }
  TWD_ProcessingThread worker(0);
  const CR2_job_item job = robustness::makeJob(1, QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                                               TWD_ExistingFilePolicy(std::strtol(argv[3], nullptr, 0)));
  const robustness::JobReport report = robustness::runJob(worker, job);
  for (int i = 0; i < report.codes.size(); ++i)
    std::printf("%d\t%s\n", report.codes.at(i), report.texts.at(i).toLocal8Bit().constData());
  std::printf("finished %d\n", report.finished);
  return 0;
}
