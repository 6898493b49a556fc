#pragma once
// The temporary files a DNG is written to before it gets its name. Each is
// hidden beside its final name and says who owns it: ".NAME.twindle-PID-RANDOM.tmp".
// A process that dies mid-write (power cut, SIGKILL) leaves one behind; the
// next conversion into that folder recognises it by its owner, no longer
// running, and removes it.

#include <string>

// The temporary path for `path` (UTF-8) owned by process `pid`.
std::string dng_temporary_path(const std::string& path, long pid, unsigned random);

// The owning process of one of our temporary files, by its file name (no folder);
// 0 when the name is not one of ours.
long dng_temporary_owner(const std::string& fileName);

// Removes from `folder` the temporary files of ours whose owner is no running
// process: regular files of this user with such a name, nothing else. Returns
// how many were removed.
int dng_remove_orphaned_temporaries(const std::string& folder);
