/*
 * Resolves one address for scripts. It opens the page archive, checks the address as a catalogue
 * line would be checked, walks its hops, and with --check-file also checks the file it leads to.
 * It then prints either the download address alone or one "nothing resolved" line on stderr.
 */
#include "driver/single_address.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "catalogue/address_walk.h"
#include "catalogue/control_escape.h"
#include "catalogue/file_check.h"
#include "catalogue/input.h"
#include "driver/run_setup.h"

namespace lichuan {

int ResolveSingleAddress(const ResolveOptions& options) {
  int status = 0;
  // The archive is opened before the address is checked, so an unusable --write-pages directory
  // gives 2 even for a bad address.
  const std::unique_ptr<PageArchive> archive = OpenArchive(options, status);
  if (status != 0) return status;
  // Checked exactly as a catalogue's line is.
  CatalogueAddress checked = CheckAddress(options.addresses.front());
  if (!checked.problem.empty()) {
    std::fprintf(stderr, "lichuan-resolve: nothing resolved: %s: %s\n", checked.problem.c_str(),
                 EscapeControls(ShownUtf8(checked.typed)).c_str());
    return 1;
  }
  // The default of 0 retries means each hop is fetched once unless --retries is given.
  CatalogueFetcher fetcher(options.fetch, Retries(options, 0));
  const auto traceHop = [&options](const HopRecord& hop) {
    if (options.trace) PrintTrace(hop);
  };
  AddressRecord record = WalkCatalogueAddress(1, checked, fetcher, archive.get(), traceHop);
  // The archive is finished before the result is reported, so a page that could not be written
  // gives 1 even when the address resolved.
  if (const int failed = ArchiveFailed(archive.get())) return failed;
  if (options.checkFile) {
    CheckRecordFile(record, fetcher);
    if (options.trace && record.file) PrintTrace(FileLine(*record.file));
  }
  // A failed file check is reported before resolution is looked at, naming the download address
  // and its reason.
  if (record.FileFailed()) {
    std::fprintf(stderr, "lichuan-resolve: nothing resolved: %s: %s\n",
                 EscapeControls(record.download).c_str(), EscapeControls(record.reason).c_str());
    return 1;
  }
  // The last hop is where the walk stopped; the record's reason is added only for a refused link
  // or a wrong place.
  if (!record.Resolved()) {
    std::string line = HopLine(record.hops.back());
    if (!record.refusedLink.empty() || record.wrongPlace) line += ": " + record.reason;
    std::fprintf(stderr, "lichuan-resolve: nothing resolved: %s\n", EscapeControls(line).c_str());
    return 1;
  }
  std::printf("%s\n", record.download.c_str());
  // Flushing here turns a failed write to stdout into exit 1 instead of 0 with no address written.
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "lichuan-resolve: cannot write the download address: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace lichuan
