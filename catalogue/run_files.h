#pragma once
// The files a run reads and writes, as the options name them: -a FILE, the
// records (standard output, when it is a file), the journal, the reports
// and the --write-pages directory. Two that name the same file would have
// the run write over what it reads or over its own output (a journal read
// back as addresses grows without end), so they are compared before
// anything is opened: by device and inode where the file exists (a link or
// a second name of it counts), else by the path with its directory
// resolved; a file inside the --write-pages directory counts as the same.

#include <optional>
#include <string>
#include <vector>

namespace lichuan {

// What one file is, as far as the system can tell (the platform's part:
// file_identity_posix.cpp, file_identity_win32.cpp).
struct FileIdentity {
  bool known = false;  // `device` and `file` hold the file's numbers: it exists
  unsigned long long device = 0, file = 0;
  std::string resolved;  // the path, absolute, with links in it resolved; empty for a stream
};
FileIdentity IdentifyPath(const std::string& path);
// Standard input (0) or output (1) when it is a regular file; nullopt otherwise.
std::optional<FileIdentity> IdentifyStandardStream(int stream);

struct RunFile {
  std::string shown;  // as a message names it: "--journal daily.jsonl"
  FileIdentity identity;
  bool directory = false;  // --write-pages': what lies inside it counts too
};

// "A and B name the same file; give each its own", or "A is inside B; ...",
// for the first two of `files` that meet; "" when none do.
std::string SameFileProblem(const std::vector<RunFile>& files);

}  // namespace lichuan
