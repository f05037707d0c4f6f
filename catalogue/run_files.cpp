/*
 * Finds the first pair of a run's files that would clash. Same compares device and file numbers
 * when both sides have them, and the resolved paths otherwise. Inside is a prefix test on resolved
 * paths that must stop at a separator. SameFileProblem applies both tests to every pair i<j,
 * checking containment in whichever direction names a directory.
 */
#include "catalogue/run_files.h"

namespace lichuan {
namespace {

// When either side lacks numbers the paths decide, and two empty paths (streams) never match.
bool Same(const FileIdentity& a, const FileIdentity& b) {
  if (a.known && b.known) return a.device == b.device && a.file == b.file;
  return !a.resolved.empty() && a.resolved == b.resolved;
}

// Whether `inner`'s path lies under the directory `outer`.
bool Inside(const FileIdentity& inner, const FileIdentity& outer) {
  const std::string& directory = outer.resolved;
  if (directory.empty() || inner.resolved.size() <= directory.size() ||
      inner.resolved.compare(0, directory.size(), directory) != 0)
    return false;
  const char next = inner.resolved[directory.size()];
  const char last = directory.back();
  // The separator may end the directory or begin the rest, so "/a/b" holds "/a/b/c" but not
  // "/a/bc".
  return next == '/' || next == '\\' || last == '/' || last == '\\';
}

}  // namespace

std::string SameFileProblem(const std::vector<RunFile>& files) {
  for (size_t i = 0; i < files.size(); ++i)
    for (size_t j = i + 1; j < files.size(); ++j) {
      const RunFile& a = files[i];
      const RunFile& b = files[j];
      if (Same(a.identity, b.identity))
        return a.shown + " and " + b.shown + " name the same file; give each its own";
      if (b.directory && Inside(a.identity, b.identity))
        return a.shown + " is inside " + b.shown + "; give each its own place";
      if (a.directory && Inside(b.identity, a.identity))
        return b.shown + " is inside " + a.shown + "; give each its own place";
    }
  return {};
}

}  // namespace lichuan
