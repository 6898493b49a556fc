#include "cli_session.h"

#include "analysis/detection_state.h"
#include "batch/batch_jobs.h"
#include "pipeline/progress_codes.h"
#include "pipeline/twd_processing_controller.h"
#include "pipeline/twd_processing_thread.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

QString cameraText(const CR2_data_item& item) {
  if (item.detectState == DetectAnalyzing || item.detectState == DetectError) return QString();
  return item.bodySerial.isEmpty() ? QStringLiteral("%1 %2").arg(item.make, item.model)
                                   : QStringLiteral("%1 %2 (%3)").arg(item.make, item.model, item.bodySerial);
}

QString dateText(const CR2_data_item& item) {
  if (item.detectState == DetectAnalyzing || item.detectState == DetectError) return QString();
  return item.shotDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void printError(const QString& text) {
  std::fprintf(stderr, "twindle-cli: %s\n", text.toLocal8Bit().constData());
}

}  // namespace

CliSession::CliSession(const CliOptions& options, bool terminal) : options(options), display(terminal) {
  // The window keeps one logical processor for itself; a terminal run has no window
  // to keep responsive, so by default it converts as many files at once as the
  // "ThreadCount" preference allows up to the number of logical processors, and
  // exactly as many as --threads asks. One more worker than that is created, since
  // the pool always keeps one back.
  const int cores = std::max(1, QThread::idealThreadCount());
  const int preference = std::max(1, options.prefs.threadCount);
  const int running = options.threads > 0 ? options.threads : std::min(preference, cores);
  controller = std::make_unique<TWD_ProcessingController>(running + 1, nullptr);
  controller->setRuningThreads(running);
  connect(controller.get(), &TWD_ProcessingController::metadataProcessed, this, &CliSession::analysed);
  connect(controller.get(), &TWD_ProcessingController::metadataFinished, this, &CliSession::analysisFinished);
  connect(controller.get(), &TWD_ProcessingController::itemProgress, this, &CliSession::progress);
  connect(controller.get(), &TWD_ProcessingController::jobFinished, this, &CliSession::jobFinished);
  connect(controller.get(), &TWD_ProcessingController::processingFinished, this, &CliSession::conversionFinished);
}

CliSession::~CliSession() = default;

void CliSession::start() {
  timer.start();
  inputs = collectInputs(options.paths, options.batch.recurseSubfolders, &missing);
  for (const QString& path : missing) printError(QStringLiteral("%1: no such file or folder").arg(path));
  if (inputs.isEmpty()) {
    if (missing.isEmpty()) printError(QStringLiteral("no CR2/CR3 files found"));
    return end();
  }
  QList<CR2_data_item> queue;
  for (int i = 0; i < inputs.size(); ++i) {
    CR2_data_item item;
    item.id = i;
    item.path = inputs.at(i).path;
    const QFileInfo info(item.path);
    item.fileName = info.fileName();
    item.folder = info.absolutePath();
    item.suffix = info.suffix();
    queue.append(item);
  }
  items = queue.toVector();
  targetFolders.resize(items.size());
  display.start(QStringLiteral("Analyzing"), items.size());
  controller->submitMetadataQueue(queue);
  controller->runMetadataQueue();
}

void CliSession::interrupt(int signalNumber) {
  if (interrupts == 0) endingSignal = signalNumber;
  ++interrupts;
  if (interrupts == 1) {
    display.printLine(
        QStringLiteral("twindle-cli: interrupted; finishing the files being converted (Ctrl-C again to abandon them)"),
        stderr);
    controller->clearMetadataQueue();
    controller->clearQueue();
  } else if (interrupts == 2) {
    display.printLine(QStringLiteral("twindle-cli: abandoning the files being converted"), stderr);
    for (int i = 0; i < controller->workerCount(); ++i) controller->worker(i)->abandon();
  }
  if (!controller->isBusy()) end();
}

void CliSession::analysed(const CR2_data_item& item) {
  if (item.id < 0 || item.id >= items.size()) return;
  items[item.id] = item;
  display.advance(item.fileName);
}

void CliSession::analysisFinished() {
  display.finish();
  if (interrupts > 0 || options.command == CliOptions::Analyze) return end();
  startConversion();
}

void CliSession::startConversion() {
  CR2_job_list jobs;
  QList<int> ids;
  TWD_BatchJobBuilder builder(options.batch, options.prefs);
  QString folder;
  for (const CR2_data_item& item : qAsConst(items)) {
    if (item.detectState != DetectDualPixel) {
      if (!options.json) display.printLine(QStringLiteral("%1: %2, not converted").arg(item.path, detectionText(item)));
      continue;
    }
    const QString inputFolder = inputs.at(item.id).inputFolder;
    if (jobs.isEmpty() || inputFolder != folder) builder.setInputFolder(inputFolder);
    folder = inputFolder;
    CR2_job_item job;
    job.id = item.id;
    job.sourcePath = item.path;
    job = builder.resolve(job, item.shotDate);
    targetFolders[item.id] = job.targetFolder.isEmpty() ? item.folder : job.targetFolder;
    jobs.append(job);
    ids.append(job.id);
  }
  if (jobs.isEmpty()) return end();
  converting = true;
  tally.start(ids);
  timer.restart();
  display.start(QStringLiteral("Converting"), jobs.size());
  controller->submitQueue(jobs);
  controller->runQueue();
}

void CliSession::progress(int code, int id, const QString& text) {
  tally.report(id, code, text);
}

// Each converted file gets one line with everything it came to: both DNGs of
// --both, a skip beside a DNG written, every failure.
void CliSession::jobFinished(int id) {
  if (id < 0 || id >= items.size()) return;
  display.advance(items.at(id).fileName);
  const QStringList outcomes = tally.outcomes(id);
  const QString text = outcomes.isEmpty() ? tally.status(id) : outcomes.join(QStringLiteral("; "));
  if (!options.json) display.printLine(QStringLiteral("%1: %2").arg(items.at(id).path, text));
}

void CliSession::conversionFinished() {
  conversionMs = timer.elapsed();
  display.finish();
  end();
}

CliSession::FileRow CliSession::row(const CR2_data_item& item) const {
  FileRow row;
  if (item.detectState == DetectError) {
    row.state = QStringLiteral("error");
    row.reason = item.reason;
    return row;
  }
  if (item.detectState == DetectAnalyzing) {
    row.state = QStringLiteral("not started");
    row.reason = QStringLiteral("interrupted before it was analysed");
    return row;
  }
  if (item.detectState != DetectDualPixel) {
    row.state = QStringLiteral("not converted");
    row.reason = detectStateText(item.detectState);
    return row;
  }
  for (const QString& name : tally.written(item.id)) row.outputs.append(QDir(targetFolders.at(item.id)).filePath(name));
  row.dngs = tally.dngsWritten(item.id);
  const QString separator = QStringLiteral("; ");
  switch (converting ? tally.outcome(item.id) : TWD_BatchTally::NotStarted) {
    case TWD_BatchTally::Converted:
      row.state = QStringLiteral("converted");
      break;
    case TWD_BatchTally::Skipped:
      row.state = QStringLiteral("skipped");
      row.reason = tally.skips(item.id).join(separator);
      break;
    case TWD_BatchTally::Failed:
      row.state = QStringLiteral("error");
      row.reason = tally.failures(item.id).join(separator);
      break;
    case TWD_BatchTally::Abandoned:
      row.state = QStringLiteral("abandoned");
      row.reason = tally.status(item.id);
      break;
    case TWD_BatchTally::Running:
      row.state = QStringLiteral("error");
      row.reason = QStringLiteral("ended without writing or skipping anything");
      break;
    case TWD_BatchTally::NotStarted:
      row.state = QStringLiteral("not started");
      row.reason = QStringLiteral("interrupted before it was converted");
      break;
  }
  return row;
}

CR2_Processing_Counters CliSession::totals() const {
  CR2_Processing_Counters counters;
  for (const CR2_data_item& item : items) {
    const FileRow r = row(item);
    const bool started = item.detectState == DetectDualPixel && r.state != QLatin1String("not started");
    counters[StatProcessed] += started ? 1 : 0;
    counters[StatWritten] += r.dngs;
    counters[StatSkipped] += r.state == QLatin1String("skipped") ? 1 : 0;
    counters[StatErrors] += r.state == QLatin1String("error") ? 1 : 0;
    counters[StatNotStarted] += r.state == QLatin1String("not started") ? 1 : 0;
  }
  return counters;
}

int CliSession::exitStatus() const {
  if (interrupts > 0) return 128 + endingSignal;
  const bool failed = std::any_of(items.begin(), items.end(), [this](const CR2_data_item& item) {
    return row(item).state == QLatin1String("error");
  });
  return failed || !missing.isEmpty() ? FileFailed : Success;
}

void CliSession::end() {
  if (ended) return;
  ended = true;
  display.finish();
  if (options.json) {
    printJson();
  } else if (options.command == CliOptions::Analyze) {
    printAnalysis();
  } else if (converting || interrupts > 0) {
    std::printf("%s\n", resultMessage(totals(), elapsedText(conversionMs), false).toLocal8Bit().constData());
  } else if (!items.isEmpty()) {
    std::printf("No DualPixel RAW file to convert\n");
  }
  // A reader gone before the last lines ends the run as SIGPIPE does; the signal
  // itself reaches the event loop only after this.
  if (std::fflush(stdout) != 0 && errno == EPIPE && interrupts == 0) {
    interrupts = 1;
    endingSignal = SIGPIPE;
  }
  emit finished(exitStatus());
}

void CliSession::printAnalysis() const {
  int statusWidth = 0;
  int cameraWidth = 0;
  for (const CR2_data_item& item : items) {
    statusWidth = std::max(statusWidth, detectionText(item).size());
    cameraWidth = std::max(cameraWidth, cameraText(item).size());
  }
  for (const CR2_data_item& item : items) {
    const QString line = QStringLiteral("%1  %2  %3  %4")
                             .arg(detectionText(item), -statusWidth)
                             .arg(cameraText(item), -cameraWidth)
                             .arg(dateText(item), -19)
                             .arg(item.path);
    std::printf("%s\n", line.toLocal8Bit().constData());
  }
}

void CliSession::printJson() const {
  QJsonArray files;
  for (const CR2_data_item& item : items) {
    QJsonObject file{
        {"path", item.path},
        {"detectState", item.detectState},
        {"status", detectStateText(item.detectState)},
        {"make", item.make},
        {"model", item.model},
        {"serial", item.bodySerial},
        {"shotDate", dateText(item).isEmpty() ? QJsonValue() : QJsonValue(item.shotDate.toString(Qt::ISODate))},
        {"rawWidth", item.rawWidth},
        {"rawHeight", item.rawHeight},
    };
    if (options.command == CliOptions::Convert) {
      const FileRow r = row(item);
      file.insert("state", r.state);
      file.insert("converted", r.state == QLatin1String("converted"));
      file.insert("reason", r.reason);
      file.insert("result", tally.status(item.id));
      file.insert("outputs", QJsonArray::fromStringList(r.outputs));
    } else {
      file.insert("reason", item.reason);
    }
    files.append(file);
  }
  QJsonObject report{{"command", options.command == CliOptions::Analyze ? "analyze" : "convert"},
                     {"files", files},
                     {"missing", QJsonArray::fromStringList(missing)},
                     {"interrupted", interrupts > 0}};
  if (options.command == CliOptions::Convert) {
    const CR2_Processing_Counters counters = totals();
    report.insert("processed", counters.value(StatProcessed));
    report.insert("written", counters.value(StatWritten));
    report.insert("skipped", counters.value(StatSkipped));
    report.insert("errors", counters.value(StatErrors));
    report.insert("notStarted", counters.value(StatNotStarted));
    report.insert("elapsedMs", conversionMs);
  }
  std::printf("%s", QJsonDocument(report).toJson(QJsonDocument::Indented).constData());
}
