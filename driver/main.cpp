// lichuan-resolve: resolves software pages' addresses into their final
// download addresses: one address for scripts and for checking a page by
// hand, or a whole catalogue to check that a site still resolves.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/address_walk.h"
#include "catalogue/control_escape.h"
#include "catalogue/file_check.h"
#include "catalogue/input.h"
#include "catalogue/journal.h"
#include "catalogue/marker_file.h"
#include "catalogue/marker_suggestion.h"
#include "catalogue/output.h"
#include "catalogue/report_file.h"
#include "catalogue/reports.h"
#include "catalogue/run.h"
#include "catalogue/run_files.h"
#include "catalogue/summary.h"
#include "driver/console/progress.h"
#include "driver/console/terminal.h"
#include "driver/console/utf8_console.h"
#include "driver/markers_commands.h"
#include "driver/options.h"
#include "driver/stop.h"
#include "version.h"
#include "web/fetch_session.h"
#include "web/markers_state.h"

namespace {

using namespace lichuan;

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "lichuan-resolve: %s\n%s", EscapeControls(problem).c_str(), ResolveUsage());
  return 2;
}

int PrintMarkers(const MarkerTable& markers, const std::string& origin) {
  std::fputs((MarkersHeading(origin, markers) + FormatMarkerTable(markers)).c_str(), stdout);
  if (std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "lichuan-resolve: cannot write the markers: %s\n", std::strerror(errno));
  return 1;
}

int SuggestMarkersFrom(const ResolveOptions& options, const MarkerTable& current, const std::string& site) {
  // The side-by-side view fits the terminal it is shown in; in a log, 80 columns.
  const int columns = StandardErrorIsTerminal() ? StandardErrorColumns().value_or(80) : 80;
  const MarkerSuggestion suggestion = SuggestMarkers(options.suggestFrom[0], options.suggestFrom[1], current,
                                                     site, std::time(nullptr), columns);
  if (suggestion.status == 2) {
    std::fprintf(stderr, "lichuan-resolve: --suggest-markers: %s", suggestion.report.c_str());
    return 2;
  }
  std::fputs(suggestion.report.c_str(), stderr);
  std::fputs(suggestion.table.c_str(), stdout);
  if (std::fflush(stdout) == 0) return suggestion.status;
  std::fprintf(stderr, "lichuan-resolve: cannot write the markers: %s\n", std::strerror(errno));
  return 1;
}

void PrintTrace(const std::string& line) { std::fprintf(stderr, "%s\n", EscapeControls(line).c_str()); }
void PrintTrace(const HopRecord& hop) { PrintTrace(HopLine(hop)); }

RetrySettings Retries(const ResolveOptions& options, int byDefault) {
  RetrySettings retry;
  retry.retries = options.retries.value_or(byDefault);
  retry.rate = options.rate;
  retry.markers = options.markers;
  return retry;
}

// Nothing written for good: the run stops with the file named.
int ArchiveFailed(PageArchive* archive) {
  if (archive == nullptr) return 0;
  archive->Finish();
  if (!archive->Failed()) return 0;
  std::fprintf(stderr, "lichuan-resolve: %s\n", EscapeControls(archive->Failure()).c_str());
  return 1;
}

// --write-pages DIR, opened once the input is known to be there; null when
// not asked for, or (with `status` 2) when DIR cannot be used.
std::unique_ptr<PageArchive> OpenArchive(const ResolveOptions& options, int& status) {
  if (!options.pagesDirectory) return nullptr;
  auto archive = std::make_unique<PageArchive>(*options.pagesDirectory);
  if (archive->Ready()) return archive;
  std::fprintf(stderr, "lichuan-resolve: --write-pages: %s\n", EscapeControls(archive->Problem()).c_str());
  status = 2;
  return nullptr;
}

// --journal FILE, opened and read before the run; null when not asked for,
// or (with `status` 2) when FILE cannot be used or another run holds it.
std::unique_ptr<Journal> OpenJournal(const ResolveOptions& options, int& status) {
  if (!options.journal) return nullptr;
  std::string problem;
  bool locked = false;
  std::unique_ptr<Journal> journal = Journal::Open(*options.journal, problem, locked);
  const std::string file = EscapeControls(*options.journal);
  if (!journal) {
    if (locked)
      std::fprintf(stderr, "lichuan-resolve: --journal %s: another run is using it\n", file.c_str());
    else
      std::fprintf(stderr, "lichuan-resolve: --journal %s: %s\n", file.c_str(),
                   EscapeControls(problem).c_str());
    status = 2;
    return nullptr;
  }
  if (journal->Skipped() > 0)
    std::fprintf(stderr, "lichuan-resolve: --journal %s: %zu torn or unreadable lines skipped\n",
                 file.c_str(), journal->Skipped());
  if (const size_t aside = journal->SetAside(std::time(nullptr)); aside > 0)
    std::fprintf(stderr,
                 "lichuan-resolve: --journal %s: %zu lines dated ahead of the clock or holding what no fresh "
                 "record holds; their addresses are checked again\n",
                 file.c_str(), aside);
  return journal;
}

// The files the options name, none the same as another: 2 (said) when two
// are, before anything is opened or fetched.
int SameFiles(const ResolveOptions& options) {
  std::vector<RunFile> files;
  const auto add = [&files](const std::string& shown, std::optional<FileIdentity> identity, bool directory) {
    if (identity) files.push_back({EscapeControls(shown), std::move(*identity), directory});
  };
  if (options.addressFile && *options.addressFile == "-")
    add("-a - (standard input)", IdentifyStandardStream(0), false);
  else if (options.addressFile)
    add("-a " + *options.addressFile, IdentifyPath(*options.addressFile), false);
  add("the records (standard output)", IdentifyStandardStream(1), false);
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

// --junit or --markdown FILE, checked before the run; null when not asked
// for, or (with `status` 2) when FILE cannot be used.
std::unique_ptr<ReportFile> OpenReport(const char* option, const std::optional<std::string>& path,
                                       int& status) {
  if (!path || status != 0) return nullptr;
  std::string problem;
  std::unique_ptr<ReportFile> file = ReportFile::Open(*path, problem);
  if (file) return file;
  std::fprintf(stderr, "lichuan-resolve: %s %s: %s\n", option, EscapeControls(*path).c_str(),
               EscapeControls(problem).c_str());
  status = 2;
  return nullptr;
}

// --junit and --markdown, written at the end of the run, a stopped one too:
// the addresses not done are those handed out but not written and, from a
// file, those after them; false when a report could not be written.
bool WriteReports(const ResolveOptions& options, bool stopped, std::optional<size_t> notDone,
                  const RecordedAddresses& recorded, CatalogueReports& reports, double seconds,
                  ReportFile* junit, ReportFile* markdown) {
  size_t unnamed = 0;
  if (stopped) {
    const std::vector<std::string> handed = recorded.Handed();
    const size_t written = reports.Written();
    for (size_t i = written; i < handed.size(); ++i) reports.AddNotDone(handed[i]);
    if (options.addressFile && *options.addressFile != "-") {
      // The rest of the file, read again from the start.
      std::string problem;
      if (const std::unique_ptr<InputStream> again = OpenInputFile(*options.addressFile, problem)) {
        LineAddresses lines(*again);
        CatalogueAddress next;
        for (size_t number = 0; lines.Next(next); ++number)
          if (number >= handed.size()) reports.AddNotDone(next.typed);
      }
    } else if (!options.addressFile) {
      for (size_t i = std::max(handed.size(), written); i < options.addresses.size(); ++i)
        reports.AddNotDone(options.addresses[i]);
    } else if (notDone) {
      // Standard input: what was never read has no name.
      unnamed = *notDone - std::min(*notDone, reports.NotDone());
    }
  }
  bool written = true;
  const auto write = [&](const std::optional<std::string>& path, ReportFile* file, const std::string& text) {
    if (!path || file == nullptr) return;
    std::string problem;
    if (file->Replace(text, problem)) return;
    std::fprintf(stderr, "lichuan-resolve: cannot write %s: %s\n", EscapeControls(*path).c_str(),
                 EscapeControls(problem).c_str());
    written = false;
  };
  write(options.junit, junit, reports.JUnit(seconds));
  write(options.markdown, markdown, reports.Markdown(unnamed));
  return written;
}

int ResolveSingleAddress(const ResolveOptions& options) {
  int status = 0;
  const std::unique_ptr<PageArchive> archive = OpenArchive(options, status);
  if (status != 0) return status;
  // Checked exactly as a catalogue's line is.
  CatalogueAddress checked = CheckAddress(options.addresses.front());
  if (!checked.problem.empty()) {
    std::fprintf(stderr, "lichuan-resolve: nothing resolved: %s: %s\n", checked.problem.c_str(),
                 EscapeControls(ShownUtf8(checked.typed)).c_str());
    return 1;
  }
  CatalogueFetcher fetcher(options.fetch, Retries(options, 0));
  const auto traceHop = [&options](const HopRecord& hop) {
    if (options.trace) PrintTrace(hop);
  };
  AddressRecord record = WalkCatalogueAddress(1, checked, fetcher, archive.get(), traceHop);
  if (const int failed = ArchiveFailed(archive.get())) return failed;
  if (options.checkFile) {
    CheckRecordFile(record, fetcher);
    if (options.trace && record.file) PrintTrace(FileLine(*record.file));
  }
  if (record.FileFailed()) {
    std::fprintf(stderr, "lichuan-resolve: nothing resolved: %s: %s\n",
                 EscapeControls(record.download).c_str(), EscapeControls(record.reason).c_str());
    return 1;
  }
  if (!record.Resolved()) {
    std::string line = HopLine(record.hops.back());
    if (!record.refusedLink.empty() || record.wrongPlace) line += ": " + record.reason;
    std::fprintf(stderr, "lichuan-resolve: nothing resolved: %s\n", EscapeControls(line).c_str());
    return 1;
  }
  std::printf("%s\n", record.download.c_str());
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "lichuan-resolve: cannot write the download address: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// Checking a catalogue, from the options to the exit status. The parts are
// opened first (one that cannot be is a usage error), then the run goes,
// stopped by SIGINT or SIGTERM, and whatever goes wrong along the way is
// noted in `trouble_`: ExitStatus alone turns that into the status.
class CatalogueCheck {
 public:
  explicit CatalogueCheck(const ResolveOptions& options)
      : options_(options),
        showProgress_(!options.quiet && StandardErrorIsTerminal()),
        // The terminal shows the records before the progress line is cleared.
        outputSharesTerminal_(showProgress_ && StandardOutputIsTerminal()),
        progress_(stderr, StandardErrorColumns),
        output_(1) {}

  // The exit status. When threads are left in a fetch after a stop, the
  // process ends here: what they use (the input, the archive, libraries'
  // state) must not be torn down under them.
  int Run() {
    if (Open()) {
      const CatalogueEnd end = RunUntilStopped();
      Finish(end);
      if (end.threadsLeft) {
        std::fflush(stderr);
        std::_Exit(ExitStatus());
      }
    }
    return ExitStatus();
  }

 private:
  struct Trouble {
    bool usage = false;       // a part could not be opened, said on stderr
    int signal = 0;           // the SIGINT or SIGTERM that stopped the run
    bool failed = false;      // an address did not resolve, or its file failed its check
    bool notWritten = false;  // a record, page, journal line or report was not written, or the input not read
  };

  int ExitStatus() const {
    if (trouble_.usage) return 2;
    if (trouble_.signal != 0) return 128 + trouble_.signal;
    return trouble_.failed || trouble_.notWritten ? 1 : 0;
  }

  bool Reports() const { return options_.junit || options_.markdown; }

  // The input, the page archive, the journal and where the reports go;
  // false (a usage error, said) when one cannot be used.
  bool Open() {
    if (options_.addressFile) {
      const std::string& path = *options_.addressFile;
      std::string problem;
      input_ = path == "-" ? OpenStandardInput() : OpenInputFile(path, problem);
      if (!input_) {
        UsageError("cannot read " + path + ": " + problem);
        trouble_.usage = true;
        return false;
      }
      // The count is a second reading of the file, worth it only for the progress line.
      const std::optional<size_t> total =
          showProgress_ && path != "-" ? CountAddressLines(path) : std::nullopt;
      source_ = std::make_unique<LineAddresses>(*input_, total);
    } else {
      source_ = std::make_unique<ArgumentAddresses>(options_.addresses);
    }
    // The reports name the addresses a stopped run did not get to.
    if (Reports()) recorded_ = std::make_unique<RecordedAddresses>(*source_);
    started_ = std::chrono::steady_clock::now();
    // The reports' places first: looking makes nothing.
    int status = 0;
    junit_ = OpenReport("--junit", options_.junit, status);
    markdown_ = OpenReport("--markdown", options_.markdown, status);
    if (status == 0) archive_ = OpenArchive(options_, status);
    if (status == 0) journal_ = OpenJournal(options_, status);
    trouble_.usage = status != 0;
    return !trouble_.usage;
  }

  CatalogueSettings Settings() {
    CatalogueSettings settings;
    settings.jobs = options_.jobs;
    settings.perHost = options_.perHost;
    settings.fetch = options_.fetch;
    settings.retry = Retries(options_, 2);
    settings.archive = archive_.get();
    settings.checkFile = options_.checkFile;
    if (journal_) {
      const std::time_t started = std::time(nullptr);
      settings.reuse = [this, started](const CatalogueAddress& input) {
        return journal_->Keep(input, started, options_.maxAge, options_.checkFile);
      };
      settings.complete = [this](AddressRecord& record) { journal_->Complete(record); };
      // On the workers: the first problem is the one said.
      settings.finished = [this](const AddressRecord& record) {
        std::string problem;
        if (journal_->Append(record, std::time(nullptr), problem)) return true;
        std::lock_guard lock(journalMutex_);
        if (journalProblem_.empty()) journalProblem_ = problem;
        return false;
      };
    }
    return settings;
  }

  // The summary and the reports count the records written out whole; the
  // run keeps each batch's records until it is flushed.
  bool Flush() {
    const bool flushed = output_.Flush();
    for (size_t i = 0; i < output_.Written(); ++i) {
      summary_.Add(*unflushed_[i]);
      if (Reports()) reports_.Add(*unflushed_[i]);
    }
    unflushed_.clear();
    return flushed;
  }

  CatalogueHandlers Handlers() {
    CatalogueHandlers handlers;
    handlers.write = [this](const AddressRecord& record) {
      if (outputSharesTerminal_ || options_.trace) {
        // What goes to the terminal goes in order: the records before the
        // progress line is cleared and the trace.
        if (!Flush()) return false;
        progress_.Clear();
      }
      if (options_.trace)
        for (const HopRecord& hop : record.hops) PrintTrace(hop);
      if (options_.trace && record.file) PrintTrace(FileLine(*record.file));
      output_.Add(options_.json ? JsonRecord(record) : TabSeparatedRecord(record, options_.checkFile));
      unflushed_.push_back(&record);
      return true;
    };
    handlers.flush = [this] { return Flush(); };
    handlers.tick = [this](std::optional<size_t> total) {
      if (showProgress_) progress_.Update(summary_.resolved() + summary_.failed(), summary_.failed(), total);
    };
    return handlers;
  }

  // The run, which SIGINT and SIGTERM stop instead of ending the process.
  // The run starts no thread before Run, so the signals are still taken
  // before any thread of its starts.
  CatalogueEnd RunUntilStopped() {
    AddressSource& addresses = recorded_ ? static_cast<AddressSource&>(*recorded_) : *source_;
    run_ = std::make_unique<CatalogueRun>(addresses, Settings());
    const StopSignals stopSignals([this](int signal) {
      signal_ = signal;
      run_->Stop();
    });
    return run_->Run(Handlers());
  }

  // Says what went wrong and the summary, and writes the reports.
  void Finish(CatalogueEnd end) {
    trouble_.signal = signal_;
    progress_.Clear();
    if (ArchiveFailed(archive_.get()) != 0) trouble_.notWritten = true;
    const auto say = [this](const std::string& what, const std::string& problem) {
      if (problem.empty()) return;
      std::fprintf(stderr, "lichuan-resolve: cannot %s: %s\n", what.c_str(), problem.c_str());
      trouble_.notWritten = true;
    };
    say("write the records to standard output", output_.Problem());
    if (options_.journal) say("write the journal " + EscapeControls(*options_.journal), journalProblem_);
    if (input_) say("read " + EscapeControls(*options_.addressFile), input_->Problem());

    // A stop leaves the rest of the input unread: a file's addresses are
    // counted (a second reading); a pipe's are not known.
    const bool fromFile = options_.addressFile && *options_.addressFile != "-";
    if (end.stopped && !end.notDone && fromFile)
      if (const std::optional<size_t> total = CountAddressLines(*options_.addressFile))
        end.notDone = *total - std::min(*total, end.written);
    // Records that could not be written out whole are not done either.
    if (end.notDone) *end.notDone += output_.Dropped();
    std::string report = end.stopped ? summary_.Report(StoppedEarly{end.notDone}) : summary_.Report();
    if (trouble_.signal != 0)
      report = std::string("stopped by ") + SignalName(trouble_.signal) + ": " + report;
    if (options_.quiet) report = end.stopped ? report.substr(0, report.find('\n') + 1) : "";
    if (!report.empty()) std::fprintf(stderr, "lichuan-resolve: %s", report.c_str());
    trouble_.failed = summary_.failed() > 0;

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (Reports() && !WriteReports(options_, end.stopped, end.notDone, *recorded_, reports_, seconds,
                                   junit_.get(), markdown_.get()))
      trouble_.notWritten = true;
  }

  const ResolveOptions& options_;
  const bool showProgress_;
  const bool outputSharesTerminal_;
  std::unique_ptr<InputStream> input_;  // -a FILE
  std::unique_ptr<AddressSource> source_;
  std::unique_ptr<RecordedAddresses> recorded_;  // with the reports: what was handed out
  std::unique_ptr<PageArchive> archive_;
  std::unique_ptr<Journal> journal_;
  std::unique_ptr<ReportFile> junit_, markdown_;
  std::mutex journalMutex_;
  std::string journalProblem_;
  std::chrono::steady_clock::time_point started_;
  std::unique_ptr<CatalogueRun> run_;
  std::atomic<int> signal_{0};  // set on the thread that takes the signals
  CatalogueSummary summary_;
  CatalogueReports reports_;
  ProgressLine progress_;
  RecordOutput output_;
  std::vector<const AddressRecord*> unflushed_;
  Trouble trouble_;
};
}  // namespace

int main(int argc, char** argv) {
  UseUtf8Console();
  ResolveOptions options;
  if (const std::string problem = ParseResolveArguments(Utf8Arguments(argc, argv), options); !problem.empty())
    return UsageError(problem);
  if (options.info == ResolveOptions::Info::kHelp || options.info == ResolveOptions::Info::kHelpAll) {
    std::printf("%s%s", ResolveUsage(), ResolveHelp(options.info == ResolveOptions::Info::kHelpAll).c_str());
    return 0;
  }
  if (options.info == ResolveOptions::Info::kVersion) {
    std::printf("lichuan-resolve %s\n", LICHUAN_VERSION);
    return 0;
  }
  const FetchSession session;
  const MarkersChannel channel = BuildMarkersChannel();
  if (options.updateMarkers) return UpdateMarkersCommand(channel, options.fetch);
  if (options.verifyMarkers) return VerifyMarkersCommand(channel, *options.verifyMarkers);
  // Read and checked whole before anything else is done.
  MarkerTable markers;
  std::string origin = "given with --markers, unsigned";
  if (!options.markersFile) {
    const MarkersInUse inUse = MarkersForWalks(channel);
    markers = inUse.table;
    origin = inUse.kept ? "kept, " + MarkersStateDirectory() + "/" + std::string(kKeptTableName) : "built-in";
  } else {
    std::string problem;
    std::optional<MarkerTable> read = ReadMarkerFile(*options.markersFile, problem);
    if (!read) {
      std::fprintf(stderr, "lichuan-resolve: --markers: %s\n", EscapeControls(problem).c_str());
      return 2;
    }
    markers = std::move(*read);
  }
  options.markers = markers.View();
  if (options.printMarkers) return PrintMarkers(markers, origin);
  if (!options.suggestFrom.empty()) return SuggestMarkersFrom(options, markers, channel.pageHost);

  if (const int status = SameFiles(options)) return status;
  // One address alone keeps the plain output scripts rely on: the download
  // address on stdout, or the reason on stderr.
  if (!options.catalogue) return ResolveSingleAddress(options);
  return CatalogueCheck(options).Run();
}
