#pragma once
// A file as a stream. For input it reads the file. For output it writes to a
// temporary file beside the final name (see dng_temporary_file.h); Commit()
// (called by the DNG writer after the last byte) flushes, syncs and gives it the
// final name, so a failed or interrupted write never leaves a partial file under
// that name and never damages a file already there. Destroyed without Commit(),
// it removes the temporary file.

#include <functional>
#include <string>
#include <vector>

#include "dng/dng_stream.h"

// Gives the complete file `tempPath` its final name `path` (UTF-8), as Commit()
// does: replacing a file of that name, or with `noReplace` never, asking
// `nextName` for another name while the name is taken. `path` ends as the name
// the file got. Throws dng_error_file_exists when no name was left, else
// dng_error_write_file; the temporary file then stays where it was.
void dng_give_final_name(const std::string& tempPath, std::string& path, bool noReplace,
                         const std::function<std::string()>& nextName);

class dng_file_stream : public dng_stream {
 public:
  // `path` is UTF-8. Throws dng_error_open_file when the file (or, for output,
  // the temporary file in the target folder) cannot be opened.
  dng_file_stream(const char* path, bool output = false, uint32 bufferSize = 8192);
  ~dng_file_stream() override;

  // For output: the temporary file being written until Commit().
  const std::string& TemporaryPath() const { return fTempPath; }

  // By default Commit() replaces a file that has the final name. After this call
  // it never does: when the name is taken by then, `nextName` (if given) is asked
  // for another one to try; an empty answer, or no `nextName`, makes Commit()
  // throw dng_error_file_exists and the temporary file is removed.
  void SetNoReplace(std::function<std::string()> nextName = nullptr);
  // For output: the name the file has after Commit(); the path given unless a
  // taken name made Commit() move on to another.
  const std::string& FinalPath() const { return fPath; }

 protected:
  void DoRead(void* data, uint32 count, uint64 offset) override;
  void DoWrite(const void* data, uint32 count, uint64 offset) override;
  uint64 DoGetLength() override;
  void DoFlush() override;
  void DoCommit() override;

 private:
  void FlushBuffer();
  void CloseFile();

  std::string fPath;
  std::string fTempPath;
  int fFd = -1;
  bool fOutput = false;
  bool fCommitted = false;
  bool fNoReplace = false;
  std::function<std::string()> fNextName;
  uint64 fLength = 0;
  // Output buffer: bytes for the file range starting at fBufferStart.
  std::vector<uint8> fBuffer;
  uint64 fBufferStart = 0;
  uint32 fBufferUsed = 0;
};
