#include "driver/catalogue_check.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/control_escape.h"
#include "catalogue/file_check.h"
#include "catalogue/input.h"
#include "catalogue/journal.h"
#include "catalogue/output.h"
#include "catalogue/report_file.h"
#include "catalogue/reports.h"
#include "catalogue/run.h"
#include "catalogue/summary.h"
#include "driver/console/progress.h"
#include "driver/console/terminal.h"
#include "driver/run_setup.h"
#include "driver/stop.h"

namespace lichuan {
namespace {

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

int CheckCatalogue(const ResolveOptions& options) { return CatalogueCheck(options).Run(); }

}  // namespace lichuan
