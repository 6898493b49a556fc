/*
 * Drives one twindle-cli run on a TWD_BatchSession. start collects the inputs and starts analysis.
 * analysisFinished then either ends an analyze run or starts converting the Dual Pixel files, and
 * each finished file advances the progress display and prints a line. end runs once: it prints the
 * text or JSON report and emits finished with the exit status. interrupt counts signals, stopping
 * queued files on the first and abandoning running ones on the second. Report rows, totals and
 * exit status all come from row(), which reads each item's detection state and the session's
 * tally.
 */
#include "cli_session.h"

#include "batch/batch_report.h"
#include "pipeline/detection_state.h"
#include "pipeline/progress_codes.h"

#include <QDir>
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
  // Items still analysing or that failed have no camera data, so the text is empty for them. The
  // serial is appended in parentheses only when known.
  if (item.detectState == DetectAnalyzing || item.detectState == DetectError) return QString();
  return item.bodySerial.isEmpty() ? QStringLiteral("%1 %2").arg(item.make, item.model)
                                   : QStringLiteral("%1 %2 (%3)").arg(item.make, item.model, item.bodySerial);
}

QString dateText(const CR2_data_item& item) {
  if (item.detectState == DetectAnalyzing || item.detectState == DetectError) return QString();
  // This form is always 19 characters, which printAnalysis uses as the width of the date column.
  return item.shotDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void printError(const QString& text) {
  // Messages often carry file names, so control characters are escaped before they reach the
  // terminal.
  std::fprintf(stderr, "twindle-cli: %s\n", escapeControlCharacters(text).toLocal8Bit().constData());
}

// What the first signal of a run says: which signal came, and what a second one does.
QString firstSignalNotice(int signalNumber) {
  QString received;
  switch (signalNumber) {
    case SIGINT:
      received = QStringLiteral("interrupted (Ctrl-C)");
      break;
    case SIGTERM:
      received = QStringLiteral("terminate signal received");
      break;
    case SIGHUP:
      received = QStringLiteral("hangup signal received");
      break;
    default:  // SIGPIPE, the last of the signals watched: the reader of the output is gone
      received = QStringLiteral("output closed (broken pipe)");
      break;
  }
  return QStringLiteral("twindle-cli: %1: finishing the files being converted; %2")
      .arg(received, signalNumber == SIGINT ? QStringLiteral("Ctrl-C again abandons them")
                                            : QStringLiteral("a second signal abandons them"));
}

}  // namespace

CliSession::CliSession(const CliOptions& options, bool terminal) : options(options), display(terminal) {
  // The window keeps one logical processor for itself; a terminal run has no window
  // to keep responsive, so by default it converts as many files at once as the
  // "ThreadCount" preference allows up to the number of logical processors, and
  // exactly as many as --threads asks. One more worker than that is created, since
  // the pool always keeps one back.
  const int cores = std::max(1, QThread::idealThreadCount());
  // A ThreadCount of zero or less counts as 1. With 8 logical processors, ThreadCount 12 and no
  // --threads, 8 files run at once on a pool of 9 workers. --threads 16 gives 16 running on 17.
  const int preference = std::max(1, options.prefs.threadCount);
  const int running = options.threads > 0 ? options.threads : std::min(preference, cores);
  session = new TWD_BatchSession(running + 1, running, this);
  connect(session, &TWD_BatchSession::itemAnalysed, this, &CliSession::analysed);
  connect(session, &TWD_BatchSession::analysisFinished, this, &CliSession::analysisFinished);
  connect(session, &TWD_BatchSession::itemFinished, this, &CliSession::jobFinished);
  connect(session, &TWD_BatchSession::conversionFinished, this, &CliSession::conversionFinished);
}

CliSession::~CliSession() = default;

void CliSession::start() {
  // Missing paths are reported, but the run goes on with the rest. When nothing is found, the 'no
  // files' message is printed only if no path was missing, since those errors already explain it.
  inputs = collectInputs(options.paths, options.batch.recurseSubfolders, &missing);
  for (const QString& path : missing) printError(QStringLiteral("%1: no such file or folder").arg(path));
  if (inputs.isEmpty()) {
    if (missing.isEmpty()) printError(QStringLiteral("no CR2/CR3 files found"));
    return end();
  }
  QStringList paths;
  for (const CliInput& input : qAsConst(inputs)) paths.append(input.path);
  display.start(QStringLiteral("Analyzing"), paths.size());
  // startConversion's folder lookup takes an item's id as its index in `inputs`, so the order of
  // `paths` matters here.
  session->analyse(dataItemsFromPaths(paths));
}

void CliSession::interrupt(int signalNumber) {
  // Only the first signal sets the exit status; a third or later one is just counted. When the
  // session reports it is not busy, the run ends now. Otherwise the session's finish signals call
  // end() later.
  if (interrupts == 0) endingSignal = signalNumber;
  ++interrupts;
  if (interrupts == 1) {
    display.printLine(firstSignalNotice(signalNumber), stderr);
    session->stopQueued();
  } else if (interrupts == 2) {
    display.printLine(QStringLiteral("twindle-cli: abandoning the files being converted"), stderr);
    session->abandon();
  }
  if (!session->isBusy()) end();
}

void CliSession::analysed(const CR2_data_item& item) {
  display.advance(item.fileName);
}

void CliSession::analysisFinished() {
  display.finish();
  // A signal during analysis skips conversion altogether. row() then reports every Dual Pixel file
  // as not started, because `converting` was never set.
  if (interrupts > 0 || options.command == CliOptions::Analyze) return end();
  startConversion();
}

void CliSession::startConversion() {
  QList<int> ids;
  for (const CR2_data_item& item : session->items()) {
    // Only Dual Pixel files are converted. Each other file gets a line saying why, except in JSON
    // mode, where the report carries the reason.
    if (item.detectState == DetectDualPixel)
      ids.append(item.id);
    else if (!options.json)
      display.printLine(QStringLiteral("%1: %2, not converted").arg(item.path, detectionText(item)));
  }
  if (ids.isEmpty()) return end();
  // From here on, row() reads the state from the tally. Before this, every Dual Pixel file counts
  // as not started.
  converting = true;
  display.start(QStringLiteral("Converting"), ids.size());
  // The lambda gives each job the folder argument its file came from, empty for a file named
  // directly, as the root that --mirror reproduces under --output.
  session->convert(ids, options.batch, options.prefs, [this](int id) { return inputs.at(id).inputFolder; });
}

// Each converted file gets one line with everything it came to: both DNGs of
// --both, a skip beside a DNG written, every failure.
void CliSession::jobFinished(int id) {
  const QVector<CR2_data_item>& items = session->items();
  // Ids outside the item list are ignored, so no line is printed and the display does not advance.
  if (id < 0 || id >= items.size()) return;
  display.advance(items.at(id).fileName);
  const TWD_BatchTally& tally = session->tally();
  const QStringList outcomes = tally.outcomes(id);
  // When the tally has recorded no outcomes for the file, its status text stands in for them.
  const QString text = outcomes.isEmpty() ? tally.status(id) : outcomes.join(QStringLiteral("; "));
  if (!options.json) display.printLine(QStringLiteral("%1: %2").arg(items.at(id).path, text));
}

void CliSession::conversionFinished() {
  display.finish();
  end();
}

CliSession::FileRow CliSession::row(const CR2_data_item& item) const {
  // Detection failures and files that are not Dual Pixel are settled from the detection state
  // alone. Dual Pixel files take their outputs from the tally, resolved against their target
  // folder, and their state from the tally's outcome.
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
  const TWD_BatchTally& tally = session->tally();
  const QDir target(session->targetFolder(item.id));
  for (const QString& name : tally.written(item.id)) row.outputs.append(target.filePath(name));
  row.dngs = tally.dngsWritten(item.id);
  const QString separator = QStringLiteral("; ");
  // Before conversion starts, the tally is not consulted. Running means the job ended without a
  // recorded outcome, and that counts as an error.
  switch (converting ? tally.outcome(item.id) : TWD_BatchTally::NotStarted) {
    case TWD_BatchTally::Converted:
      row.state = QStringLiteral("converted");
      row.reason = tally.notes(item.id).join(separator);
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
  // The totals come from the rows, so the summary agrees with the per-file states. Map files are
  // the outputs that are not DNGs: 5 outputs with 2 DNGs give 3. A file counts as processed when
  // it was Dual Pixel, got past not started, and was not abandoned.
  CR2_Processing_Counters counters;
  for (const CR2_data_item& item : session->items()) {
    const FileRow r = row(item);
    const bool abandoned = r.state == QLatin1String("abandoned");
    const bool started = item.detectState == DetectDualPixel && r.state != QLatin1String("not started");
    counters[StatProcessed] += started && !abandoned ? 1 : 0;
    counters[StatAbandoned] += abandoned ? 1 : 0;
    counters[StatWritten] += r.dngs;
    counters[StatMapFilesWritten] += r.outputs.size() - r.dngs;
    counters[StatSkipped] += r.state == QLatin1String("skipped") ? 1 : 0;
    counters[StatErrors] += r.state == QLatin1String("error") ? 1 : 0;
    counters[StatNotStarted] += r.state == QLatin1String("not started") ? 1 : 0;
  }
  return counters;
}

int CliSession::exitStatus() const {
  // Any signal decides the status: SIGINT (2) gives 130 even when every file converted. Otherwise
  // a single error row or missing path gives FileFailed.
  if (interrupts > 0) return 128 + endingSignal;
  const QVector<CR2_data_item>& items = session->items();
  const bool failed = std::any_of(items.begin(), items.end(), [this](const CR2_data_item& item) {
    return row(item).state == QLatin1String("error");
  });
  return failed || !missing.isEmpty() ? FileFailed : Success;
}

void CliSession::end() {
  // start, interrupt, analysisFinished and conversionFinished can all reach end(). The flag lets
  // only the first one report and emit finished.
  if (ended) return;
  ended = true;
  display.finish();
  if (options.json) {
    printJson();
  } else if (options.command == CliOptions::Analyze) {
    printAnalysis();
  } else if (converting || interrupts > 0) {
    std::printf("%s\n", session->resultLine(totals(), false).toLocal8Bit().constData());
  } else if (!session->items().isEmpty()) {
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
  const QVector<CR2_data_item>& items = session->items();
  // Names and camera texts come from the files: their control characters are shown escaped.
  auto status = [](const CR2_data_item& item) { return escapeControlCharacters(detectionText(item)); };
  auto camera = [](const CR2_data_item& item) { return escapeControlCharacters(cameraText(item)); };
  // Two passes: the first finds the widest status and camera texts, so the columns line up. A
  // negative width in arg pads on the right, which left-aligns the text.
  int statusWidth = 0;
  int cameraWidth = 0;
  for (const CR2_data_item& item : items) {
    statusWidth = std::max(statusWidth, status(item).size());
    cameraWidth = std::max(cameraWidth, camera(item).size());
  }
  for (const CR2_data_item& item : items) {
    const QString line = QStringLiteral("%1  %2  %3  %4")
                             .arg(status(item), -statusWidth)
                             .arg(camera(item), -cameraWidth)
                             .arg(dateText(item), -19)
                             .arg(escapeControlCharacters(item.path));
    std::printf("%s\n", line.toLocal8Bit().constData());
  }
}

void CliSession::printJson() const {
  QJsonArray files;
  for (const CR2_data_item& item : session->items()) {
    // shotDate is null when the item was not analysed or failed; dateText serves only as that
    // test. Convert reports add the row's state, reason and outputs, while analyze reports keep
    // the detection reason.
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
      file.insert("result", session->tally().status(item.id));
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
    // The totals come from the same totals() as the text summary line.
    const CR2_Processing_Counters counters = totals();
    report.insert("processed", counters.value(StatProcessed));
    report.insert("written", counters.value(StatWritten));
    report.insert("skipped", counters.value(StatSkipped));
    report.insert("errors", counters.value(StatErrors));
    report.insert("notStarted", counters.value(StatNotStarted));
    report.insert("abandoned", counters.value(StatAbandoned));
    report.insert("mapFilesWritten", counters.value(StatMapFilesWritten));
    report.insert("elapsedMs", session->conversionMs());
  }
  std::printf("%s", QJsonDocument(report).toJson(QJsonDocument::Indented).constData());
}
