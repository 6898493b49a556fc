/*
 * Names temporary files, parses the owning process ID back out of such names, and deletes the ones
 * whose owner has exited. A name like "/a/.photo.dng.twindle-123-00000abc.tmp" carries the process
 * ID 123 and a random hex part, and dng_temporary_owner returns 0 for any name not in that shape.
 */
#include "dng/dng_temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

const std::string kMark = ".twindle-";
const std::string kEnding = ".tmp";

bool allOf(const std::string& text, size_t begin, size_t end, const char* digits) {
  if (begin >= end) return false;
  for (size_t i = begin; i < end; ++i) {
    if (std::string(digits).find(text[i]) == std::string::npos) return false;
  }
  return true;
}

// A process that exists, whoever owns it; a pid we may not signal still runs.
bool isRunning(long pid) {
  // Signal 0 only tests for existence. Any failure other than EPERM, such as no such process,
  // counts as not running.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::string dng_temporary_path(const std::string& path, long pid, unsigned random) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char owner[48];
  // The random part is 8 lowercase hex digits, padded with zeros.
  std::snprintf(owner, sizeof(owner), "%ld-%08x", pid, random);
  return folder + "." + name + kMark + owner + kEnding;
}

long dng_temporary_owner(const std::string& fileName) {
  // The name must start with a dot and end with ".tmp".
  if (fileName.size() < 1 + kMark.size() + kEnding.size() || fileName[0] != '.') return 0;
  if (fileName.compare(fileName.size() - kEnding.size(), kEnding.size(), kEnding) != 0) return 0;
  const size_t mark = fileName.rfind(kMark);
  // mark < 2 requires at least one name character between the leading dot and the mark; rfind
  // allows the mark text to appear earlier in the name.
  if (mark == std::string::npos || mark < 2) return 0;
  const size_t pidBegin = mark + kMark.size();
  const size_t dash = fileName.find('-', pidBegin);
  const size_t end = fileName.size() - kEnding.size();
  if (dash == std::string::npos || dash > end) return 0;
  // The process ID needs one or more decimal digits and the random part one or more lowercase hex
  // digits; dash equal to end means an empty hex part, which allOf rejects.
  if (!allOf(fileName, pidBegin, dash, "0123456789") || !allOf(fileName, dash + 1, end, "0123456789abcdef")) return 0;
  // At most 9 digits, so strtol cannot overflow a long.
  if (dash - pidBegin > 9) return 0;
  return std::strtol(fileName.c_str() + pidBegin, nullptr, 10);
}

int dng_remove_orphaned_temporaries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const long owner = dng_temporary_owner(name);
    // Skips names that do not parse and files whose owner is still alive.
    if (owner <= 0 || isRunning(owner)) continue;
    struct stat st;
    // AT_SYMLINK_NOFOLLOW makes a symlink report itself, so the regular-file test below excludes
    // it.
    if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only regular files owned by the effective user are deleted.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (unlinkat(dirfd(dir), name.c_str(), 0) == 0) ++removed;
  }
  closedir(dir);
  // Returns the number deleted, or 0 if the folder cannot be opened.
  return removed;
}
