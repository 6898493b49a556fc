/*
 * Records what each job's progress reports say and turns those records into per-file outcomes and
 * batch totals. start() comes first: it sets the id order that totals() walks and resets every
 * record. report() then files each code into its job's record. outcome() and totals() read the
 * records back, and totals() adds one processed, not-started or abandoned count for each listed
 * id.
 */
#include "batch/batch_tally.h"

void TWD_BatchTally::start(const QList<int>& jobIds) {
  ids = jobIds;
  files.clear();
  for (int id : jobIds) files.insert(id, File());
}

void TWD_BatchTally::report(int id, int code, const QString& text) {
  // An id not given to start() is appended on its first report only, so totals() still counts it
  // once.
  if (!files.contains(id)) ids.append(id);
  File& file = files[id];
  const QString status = progressStatusText(code, text);
  if (!status.isEmpty()) file.status = status;
  if (progressWroteFile(code)) file.written.append(text);
  CR2_Processing_Stats stat;
  const bool counted = progressCounter(code, &stat);
  // Processed only marks the file started and adds no outcome text. Abandoning, notes, written map
  // files, DNGs, skips and failures each append the status to outcomes.
  if (code == ProgressAbandoned) {
    file.abandoned = true;
  } else if (progressIsNote(code)) {
    file.notes.append(status);
  } else if (!counted) {
    // A file written beside the DNGs (a map file) is part of what the file came to.
    if (!progressWroteFile(code)) return;
  } else if (stat == StatProcessed) {
    file.started = true;
    return;
  } else if (stat == StatWritten) {
    ++file.dngs;
  } else if (stat == StatSkipped) {
    file.skips.append(status);
  } else {
    file.failures.append(status);
  }
  file.outcomes.append(status);
}

TWD_BatchTally::Outcome TWD_BatchTally::outcome(int id) const {
  const File file = files.value(id);
  // The checks run in priority order: a failure outranks abandoning, which outranks having written
  // anything. For example, one DNG written and then a failure gives Failed.
  if (!file.started) return NotStarted;
  if (!file.failures.isEmpty()) return Failed;
  if (file.abandoned) return Abandoned;
  if (!file.written.isEmpty()) return Converted;
  if (!file.skips.isEmpty()) return Skipped;
  return Running;
}

QString TWD_BatchTally::status(int id) const {
  return files.value(id).status;
}

QStringList TWD_BatchTally::outcomes(int id) const {
  return files.value(id).outcomes;
}

QStringList TWD_BatchTally::failures(int id) const {
  return files.value(id).failures;
}

QStringList TWD_BatchTally::skips(int id) const {
  return files.value(id).skips;
}

QStringList TWD_BatchTally::notes(int id) const {
  return files.value(id).notes;
}

QStringList TWD_BatchTally::written(int id) const {
  return files.value(id).written;
}

int TWD_BatchTally::dngsWritten(int id) const {
  return files.value(id).dngs;
}

CR2_Processing_Counters TWD_BatchTally::totals() const {
  CR2_Processing_Counters counters;
  for (int id : ids) {
    const Outcome result = outcome(id);
    const File file = files.value(id);
    ++counters[result == NotStarted ? StatNotStarted : result == Abandoned ? StatAbandoned : StatProcessed];
    counters[StatWritten] += file.dngs;
    // written holds DNG names and other file names alike, so 3 names with 2 DNGs counts 1 map
    // file.
    const int mapFiles = file.written.size() - file.dngs;
    if (mapFiles > 0) counters[StatMapFilesWritten] += mapFiles;
    if (result == Skipped) ++counters[StatSkipped];
    if (result == Failed) ++counters[StatErrors];
  }
  return counters;
}
