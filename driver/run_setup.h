#pragma once
// What the single address and the catalogue check both set up from the
// options: the retries, the page archive, the check that no file is named
// twice, and the trace.

#include <memory>
#include <string>

#include "catalogue/fetch.h"
#include "catalogue/page_archive.h"
#include "catalogue/record.h"
#include "driver/options.h"

namespace lichuan {

// Says `problem` and the usage on stderr; the exit status of a usage error.
int UsageError(const std::string& problem);

// --trace: a line on stderr, made safe to show.
void PrintTrace(const std::string& line);
void PrintTrace(const HopRecord& hop);

// --retries (or `byDefault`), --rate and the markers of the walk.
RetrySettings Retries(const ResolveOptions& options, int byDefault);

// Finishes the archive: 0, or 1 with the failure said, when a page could not
// be written for good.
int ArchiveFailed(PageArchive* archive);

// --write-pages DIR, opened once the input is known to be there; null when
// not asked for, or (with `status` 2) when DIR cannot be used.
std::unique_ptr<PageArchive> OpenArchive(const ResolveOptions& options, int& status);

// The files the options name, none the same as another: 2 (said) when two
// are, before anything is opened or fetched.
int SameFiles(const ResolveOptions& options);

}  // namespace lichuan
