/*
 * Sets up from the options what the single-address run and the catalogue run both need: usage
 * errors and trace lines on stderr with control characters escaped, the retry settings, the page
 * archive, and the check that no two named files are the same. The returned statuses share one
 * scheme. 0 means go on, 1 is a failure during the run, and 2 is a problem found before anything
 * is fetched. OpenArchive returns the archive, so it reports its 2 through `status` instead.
 */
#include "driver/run_setup.h"

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "catalogue/control_escape.h"
#include "catalogue/run_files.h"

namespace lichuan {

// Only `problem` is escaped; the usage text comes from the program itself and is printed as it
// stands.
int UsageError(const std::string& problem) {
  std::fprintf(stderr, "lichuan-resolve: %s\n%s", EscapeControls(problem).c_str(), ResolveUsage());
  return 2;
}

void PrintTrace(const std::string& line) { std::fprintf(stderr, "%s\n", EscapeControls(line).c_str()); }
void PrintTrace(const HopRecord& hop) { PrintTrace(HopLine(hop)); }

// An unset --retries takes `byDefault`, so the caller picks the default: with 0, each hop is
// fetched once.
RetrySettings Retries(const ResolveOptions& options, int byDefault) {
  RetrySettings retry;
  retry.retries = options.retries.value_or(byDefault);
  retry.rate = options.rate;
  retry.markers = options.markers;
  return retry;
}

// No archive (no --write-pages) counts as success. Finish runs before Failed is asked, so a
// failure in the last writes is seen too.
int ArchiveFailed(PageArchive* archive) {
  if (archive == nullptr) return 0;
  archive->Finish();
  if (!archive->Failed()) return 0;
  std::fprintf(stderr, "lichuan-resolve: %s\n", EscapeControls(archive->Failure()).c_str());
  return 1;
}

// `status` is only written on failure, so the caller must start it at 0.
std::unique_ptr<PageArchive> OpenArchive(const ResolveOptions& options, int& status) {
  if (!options.pagesDirectory) return nullptr;
  auto archive = std::make_unique<PageArchive>(*options.pagesDirectory);
  if (archive->Ready()) return archive;
  std::fprintf(stderr, "lichuan-resolve: --write-pages: %s\n", EscapeControls(archive->Problem()).c_str());
  status = 2;
  return nullptr;
}

// Standard output is always in the list, so a file option naming where the records go is caught.
// An entry whose identity comes back empty is left out of the check.
int SameFiles(const ResolveOptions& options) {
  std::vector<RunFile> files;
  const auto add = [&files](const std::string& shown, std::optional<FileIdentity> identity, bool directory) {
    if (identity) files.push_back({EscapeControls(shown), std::move(*identity), directory});
  };
  // "-a -" is compared as standard input (descriptor 0), not as a file named "-".
  if (options.addressFile && *options.addressFile == "-")
    add("-a - (standard input)", IdentifyStandardStream(0), false);
  else if (options.addressFile)
    add("-a " + *options.addressFile, IdentifyPath(*options.addressFile), false);
  add("the records (standard output)", IdentifyStandardStream(1), false);
  // Each label ends in a space so that the label and the path read as "--journal PATH"; only
  // --write-pages is marked as a directory.
  const std::pair<const char*, const std::optional<std::string>*> named[] = {
      {"--journal ", &options.journal},
      {"--junit ", &options.junit},
      {"--markdown ", &options.markdown},
      {"--write-pages ", &options.pagesDirectory},
  };
  for (const auto& [option, path] : named)
    if (*path) add(option + **path, IdentifyPath(**path), path == &options.pagesDirectory);
  const std::string problem = SameFileProblem(files);
  if (problem.empty()) return 0;
  std::fprintf(stderr, "lichuan-resolve: %s\n", problem.c_str());
  return 2;
}

}  // namespace lichuan
