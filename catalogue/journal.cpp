#include "catalogue/journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "catalogue/control_escape.h"
#include "catalogue/json.h"
#include "text/concat.h"
#include "web/download_address.h"
#include "web/file_check.h"
#include "web/link_shape.h"
#include "web/utc_time.h"

namespace lichuan {
namespace {

// A journal line longer than this is not one this program wrote: it is
// counted as unreadable without being held whole.
constexpr size_t kMaxLineBytes = 8u << 20;

// The key an address is kept under: as JsonString escapes it, without the
// quotes around it.
std::string_view Key(const std::string& json) { return std::string_view(json).substr(1, json.size() - 2); }

constexpr std::string_view kAddressStart = "{\"address\":\"";

// The address of a line as this program writes it, `{"address":"…",` at its
// start, as escaped in JSON; empty when the line begins otherwise.
std::string_view LeadingAddress(std::string_view line) {
  if (line.substr(0, kAddressStart.size()) != kAddressStart) return {};
  size_t at = kAddressStart.size() - 1;
  if (!json_scan::SkipString(line, at) || at >= line.size() || line[at] != ',') return {};
  return line.substr(kAddressStart.size(), at - 1 - kAddressStart.size());
}

// The members of a line that decide whether it is used, as raw JSON values
// (empty when absent).
struct LineMembers {
  std::string_view address, download, reason, finished, file;
};

// Reads the members of the JSON object `object` named in `names` into
// `values`, raw; false when `object` is not one JSON object, or names one of
// them twice, however the name is escaped: a reader that takes the first of
// two would read another record than one that takes the last.
template <size_t N>
bool ReadMembers(std::string_view object, const std::string_view (&names)[N],
                 std::string_view* const (&values)[N]) {
  bool twice = false;
  const auto take = [&](std::string_view key, std::string_view value) {
    for (size_t i = 0; i < N; ++i) {
      if (key != names[i]) continue;
      twice = twice || !values[i]->empty();
      *values[i] = value;
      return true;
    }
    return false;
  };
  const bool whole = ScanJsonObject(object, [&](std::string_view key, std::string_view value) {
    // A name escaped otherwise (as "downl\u006fad") is read as it reads.
    if (take(key, value) || key.find('\\') == std::string_view::npos) return;
    // The name with its quotes, which the line holds around it.
    take(JsonStringValue(std::string_view(key.data() - 1, key.size() + 2)).value_or(""), value);
  });
  return whole && !twice;
}

bool ReadLineMembers(std::string_view line, LineMembers& m) {
  static constexpr std::string_view kNames[] = {"address", "download", "reason", "finished", "file"};
  return ReadMembers(line, kNames, {&m.address, &m.download, &m.reason, &m.finished, &m.file});
}

// The raw "download" value of a line: where this program writes it, right
// after the address, else wherever the line holds it.
std::string_view DownloadValue(std::string_view line) {
  constexpr std::string_view kDownload = ",\"download\":";
  if (const std::string_view address = LeadingAddress(line); !address.empty()) {
    const size_t at = kAddressStart.size() + address.size() + 1;
    size_t end = at + kDownload.size();
    if (line.substr(at, kDownload.size()) == kDownload && json_scan::SkipString(line, end))
      return line.substr(at + kDownload.size(), end - at - kDownload.size());
  }
  LineMembers m;
  ReadLineMembers(line, m);
  return m.download;
}

// What tells that a line is still the one read at the start (a change of
// any of its bytes, not a line forged to match: whoever could write one
// could as well have written a line before the run, which the start reads
// through). Eight bytes at a time, each mixed in by a multiplication: the
// lines of a run are hashed twice.
uint32_t LineHash(std::string_view line) {
  constexpr uint64_t kMultiplier = 0xFF51AFD7ED558CCD;
  uint64_t hash = 0x9E3779B97F4A7C15 ^ line.size();
  size_t at = 0;
  for (; at + 8 <= line.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, line.data() + at, sizeof word);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, line.data() + at, line.size() - at);
  hash = (hash ^ tail) * kMultiplier;
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// The "file" object of a line, read into `facts`; false when it is not one.
bool ReadFileFacts(std::string_view object, FileFacts& facts) {
  static constexpr std::string_view kNames[] = {"status", "size", "type", "name", "address"};
  std::string_view status, size, type, name, address;
  if (!ReadMembers(object, kNames, {&status, &size, &type, &name, &address})) return false;
  facts.status = static_cast<long>(JsonIntegerValue(status).value_or(0));
  facts.size = JsonIntegerValue(size);
  facts.type = JsonStringValue(type).value_or("");
  facts.name = JsonStringValue(name).value_or("");
  facts.address = JsonStringValue(address).value_or("");
  return true;
}

// The time a line finished, of its raw "finished" value; -1 when it is not
// one as FormatUtcTime writes it.
std::time_t FinishedTime(std::string_view raw) {
  if (raw.size() != 22 || raw.front() != '"') return -1;
  return static_cast<std::time_t>(ParseUtcTime(raw.substr(1, 20)).value_or(-1));
}

// The key an address is kept under, of its raw JSON string: as JsonString
// writes it, without the quotes, whatever escapes the line used (another
// program's \u00e9 for an é, a raw control character). `storage` holds
// it when it is not the raw text itself.
std::string_view AddressKey(std::string_view raw, std::string& storage) {
  const std::string_view inside = raw.substr(1, raw.size() - 2);
  const bool plain = std::all_of(inside.begin(), inside.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x7F && c != '\\';
  });
  if (plain) return inside;
  storage = JsonString(JsonStringValue(raw).value_or(""));
  return std::string_view(storage).substr(1, storage.size() - 2);
}

// What a line that resolved holds, held to what a fresh record would hold:
// a download address the resolver would hand on (link_shape.h,
// download_address.h) and, when the line has one, the file object of a
// check that passed. False when the line is none that this program could
// have written: its address is then checked again.
bool ReadResolved(const LineMembers& m, std::string& download, std::optional<FileFacts>& file) {
  std::optional<std::string> value = JsonStringValue(m.download);
  if (!value || !WhyNotLaunchable(*value).empty() || !WhyNotALink(3, *value).empty()) return false;
  download = std::move(*value);
  if (m.file.empty() || m.file == "null") return true;
  FileFacts& facts = file.emplace();
  // Only ftp answers without an HTTP status; the file's address is where
  // the download address led.
  return ReadFileFacts(m.file, facts) && (facts.status != 0 || StartsWithIgnoringCase(download, "ftp://")) &&
         !(facts.size && *facts.size < 0) &&
         (facts.address.empty() || facts.address == download || WhyNotLaunchable(facts.address).empty()) &&
         FileCheckFailure(facts).empty();
}

// Whether a line can be printed as it stands: it has no whitespace between
// its tokens and nothing JsonString would have escaped (nor anything
// beyond ASCII, which is looked at no closer). Lines this program wrote
// mostly are; others are printed as CanonicalJson writes them.
bool PrintableAsItStands(std::string_view line) {
  const auto printable = [](char c) { return c > 0x20 && c < 0x7F; };
  // Eight bytes at a time: a byte's high bit is set in one of the terms
  // when it is 0x80 or above, when it is below 0x21, or when it is 0x7F.
  constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  size_t at = 0;
  for (; at + 8 <= line.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, line.data() + at, sizeof word);
    if (((word | ((word - kOnes * 0x21) & ~word) | ((word & ~kHighs) + kOnes)) & kHighs) != 0) return false;
  }
  return std::all_of(line.begin() + static_cast<long>(at), line.end(), printable);
}

// Whether a line ends as this program ends every line: with the time it
// finished. A line cut short by a stop does not.
bool EndsWithFinished(std::string_view line) {
  constexpr std::string_view kKey = ",\"finished\":\"";
  constexpr size_t kTail = kKey.size() + 20 + 2;
  if (line.size() < kTail) return false;
  const std::string_view tail = line.substr(line.size() - kTail);
  return tail.substr(0, kKey.size()) == kKey && tail.substr(kTail - 2) == "\"}" &&
         ParseUtcTime(tail.substr(kKey.size(), 20)).has_value();
}

}  // namespace

std::unique_ptr<Journal> Journal::Open(const std::string& path, std::string& problem, bool& locked) {
  JournalFile::Outcome outcome = JournalFile::Outcome::Failed;
  std::unique_ptr<JournalFile> file = JournalFile::Open(path, outcome, problem);
  locked = outcome == JournalFile::Outcome::Locked;
  if (!file) return nullptr;
  auto journal = std::make_unique<Journal>();
  // Read in blocks from the end, so that memory follows the addresses, not
  // the file. `carried` holds the start of the block read before (a later
  // one) up to its first line feed: the end of a line that began earlier.
  constexpr size_t kBlock = 1u << 20;
  // Room for a block and the line carried after it; grown (without being
  // cleared first) only for a line longer than a block.
  std::unique_ptr<char[]> buffer;
  size_t room = 0;
  std::string carried;
  bool dropping = false;  // the block read before began inside a line too long to hold
  for (long long position = file->Size(); position > 0;) {
    const size_t size = static_cast<size_t>(std::min<long long>(position, kBlock));
    position -= static_cast<long long>(size);
    if (room < size + carried.size()) {
      room = size + std::max<size_t>(carried.size(), 64u << 10);
      buffer = std::make_unique_for_overwrite<char[]>(room);
    }
    for (size_t got = 0; got < size;) {
      const long read =
          file->ReadAt(position + static_cast<long long>(got), buffer.get() + got, size - got, problem);
      if (read < 0) return nullptr;
      if (read == 0) {
        problem = "the file became shorter while it was read";
        return nullptr;
      }
      got += static_cast<size_t>(read);
    }
    std::copy(carried.begin(), carried.end(), buffer.get() + size);
    std::string_view text(buffer.get(), size + carried.size());
    if (dropping) {
      // What follows this block's last line feed began the line dropped.
      const size_t end = text.rfind('\n');
      if (end == std::string_view::npos) continue;
      text = text.substr(0, end + 1);
      dropping = false;
    }
    if (position == 0) {
      journal->LoadLines(text, 0);
      break;
    }
    const size_t end = text.find('\n');
    const size_t head = end == std::string_view::npos ? text.size() : end + 1;
    journal->LoadLines(text.substr(head), position + static_cast<long long>(head));
    if (head > kMaxLineBytes) {
      journal->Unreadable(text[head - 1] != '\n');
      dropping = true;
      carried.clear();
    } else {
      carried.assign(text.substr(0, head));
    }
  }
  journal->file_ = std::move(file);
  return journal;
}

void Journal::Load(std::string_view text) {
  text_.assign(text);
  LoadLines(text_, 0);
}

void Journal::LoadLines(std::string_view text, long long offset) {
  // Where each line ends, found forwards (memchr is fast), then the lines
  // read from the last back.
  std::vector<size_t>& ends = lineEnds_;
  ends.clear();
  for (size_t at = 0;;) {
    const void* found = std::memchr(text.data() + at, '\n', text.size() - at);
    if (found == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    ends.push_back(at);
    ++at;
  }
  const size_t whole = ends.empty() ? 0 : ends.back() + 1;
  if (whole < text.size()) {
    // A last line without its line feed was cut short by a stop or a crash.
    Unreadable(true);
  }
  for (size_t i = ends.size(); i-- > 0;) {
    const size_t begin = i == 0 ? 0 : ends[i - 1] + 1;
    LoadLine(text.substr(begin, ends[i] - begin), offset + static_cast<long long>(begin));
  }
}

void Journal::Unreadable(bool torn) {
  ++lines_;
  ++skipped_;
  if (torn) endsMidLine_ = true;
}

void Journal::LoadLine(std::string_view line, long long offset) {
  if (line.empty() || line == "\r") return;
  ++lines_;
  const std::string_view leading = LeadingAddress(line);
  if (!leading.empty() && EndsWithFinished(line) && latest_.find(leading) != latest_.end()) {
    // A later line of this address decided already; this one, as this
    // program writes them, is only checked to be whole, as a stop would
    // leave it otherwise. Any other is read through below.
    return;
  }
  LineMembers m;
  const bool whole = ReadLineMembers(line, m);
  const std::time_t when = FinishedTime(m.finished);
  if (!whole || m.address.size() < 2 || m.address.front() != '"' || m.reason.empty() || when < 0) {
    ++skipped_;
    return;
  }
  std::string storage;
  const std::string_view key = AddressKey(m.address, storage);
  if (latest_.find(key) != latest_.end()) return;  // a later line decided
  Entry& entry = latest_.emplace(std::pmr::string(key, &keys_), Entry{}).first->second;
  entry.finished = when;
  if (m.reason != "null") return;
  std::string download;
  std::optional<FileFacts> file;
  if (!ReadResolved(m, download, file)) {
    entry.setAside = true;
    return;
  }
  entry.offset = offset;
  entry.length = static_cast<uint32_t>(line.size());
  entry.hash = LineHash(line);
  entry.fileChecked = file.has_value();
  if (file) entry.fileAt = static_cast<uint32_t>(m.file.data() - line.data());
}

size_t Journal::SetAside(std::time_t now) const {
  return static_cast<size_t>(std::count_if(latest_.begin(), latest_.end(), [now](const auto& item) {
    const Entry& entry = item.second;
    return entry.setAside || (entry.offset >= 0 && entry.finished - now > kAheadSeconds);
  }));
}

std::optional<std::string> Journal::ReadLine(const JournalLine& where) const {
  const long long end = where.offset + static_cast<long long>(where.length);
  if (!file_) {
    if (end > static_cast<long long>(text_.size())) return std::nullopt;
    return text_.substr(static_cast<size_t>(where.offset), where.length);
  }
  std::lock_guard lock(mutex_);
  const auto inBlock = [&] {
    return blockStart_ >= 0 && where.offset >= blockStart_ &&
           end <= blockStart_ + static_cast<long long>(block_.size());
  };
  if (!inBlock()) {
    // The aligned block that holds the line's start, taken far enough to
    // hold its end too; the file read as it was when opened.
    constexpr long long kLineBlock = 64 << 10;
    if (end > file_->Size()) return std::nullopt;
    const long long start = where.offset / kLineBlock * kLineBlock;
    const long long stop = std::min(file_->Size(), std::max(end, start + kLineBlock));
    block_.resize(static_cast<size_t>(stop - start));
    blockStart_ = -1;
    std::string problem;
    for (size_t got = 0; got < block_.size();) {
      const long read = file_->ReadAt(start + static_cast<long long>(got), block_.data() + got,
                                      block_.size() - got, problem);
      if (read <= 0) return std::nullopt;
      got += static_cast<size_t>(read);
    }
    blockStart_ = start;
  }
  return block_.substr(static_cast<size_t>(where.offset - blockStart_), where.length);
}

std::optional<AddressRecord> Journal::Keep(const CatalogueAddress& input, std::time_t now, long long maxAge,
                                           bool needFile) const {
  if (maxAge <= 0) return std::nullopt;
  const std::string json = JsonString(input.typed);
  const auto found = latest_.find(Key(json));
  if (found == latest_.end()) return std::nullopt;
  const Entry& entry = found->second;
  // A line from the future (a clock set ahead, or a line made so) is not
  // fresh: it would stay so until that day.
  if (entry.offset < 0 || (needFile && !entry.fileChecked) || now - entry.finished >= maxAge ||
      entry.finished - now > kAheadSeconds)
    return std::nullopt;
  AddressRecord record;
  record.typed = input.typed;
  record.journalLine = {entry.offset, entry.length,      entry.fileAt,
                        entry.hash,   entry.fileChecked, found->first};
  return record;
}

bool Journal::Complete(AddressRecord& record) const {
  const JournalLine where = std::exchange(record.journalLine, JournalLine{});
  std::optional<std::string> line = ReadLine(where);
  // What the file holds there now is still the line read at the start (the
  // lock keeps other runs out), or the record says it is not. What it says
  // is checked again all the same: a hash is no proof against a line made
  // to match it.
  bool same = line && LineHash(*line) == where.hash;
  if (same) {
    LineMembers m;
    m.download = DownloadValue(*line);
    size_t fileEnd = where.fileAt;
    if (where.fileChecked && json_scan::SkipValue(*line, fileEnd, 0))
      m.file = std::string_view(*line).substr(where.fileAt, fileEnd - where.fileAt);
    same = ReadResolved(m, record.download, record.file) && record.file.has_value() == where.fileChecked;
  }
  // The line as printed: as it stands when this program wrote it, else
  // re-written as it would have (one line, its text escaped as a fresh
  // record's); without the line feed.
  std::optional<std::string> printed;
  if (same && !PrintableAsItStands(*line)) same = (printed = CanonicalJson(*line)).has_value();
  if (!same) {
    record.download.clear();
    record.file.reset();
    record.reason =
        "the journal changed under this run: its line for the address is not the one read at the start";
    return false;
  }
  record.journalJson = printed ? std::move(*printed) : std::move(*line);
  return true;
}

std::optional<AddressRecord> Journal::Reuse(const CatalogueAddress& input, std::time_t now, long long maxAge,
                                            bool needFile) const {
  std::optional<AddressRecord> record = Keep(input, now, maxAge, needFile);
  if (record && !Complete(*record)) return std::nullopt;
  return record;
}

bool Journal::Append(const AddressRecord& record, std::time_t finished, std::string& problem) {
  const std::string json = JsonRecord(record);
  const std::string when = FormatUtcTime(finished);
  std::lock_guard lock(mutex_);
  // The record with the time it finished before its closing brace; a torn
  // last line is ended first, so that it stays one bad line on its own.
  const std::string line =
      Concat({endsMidLine_ ? "\n" : "", std::string_view(json).substr(0, json.size() - 1), ",\"finished\":\"",
              when, "\"}\n"});
  endsMidLine_ = false;
  return file_->Append(line, problem);
}

}  // namespace lichuan
