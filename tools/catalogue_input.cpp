/*
 * Turns typed addresses into checked CatalogueAddress values, taken from an argument vector or
 * from the lines of a FILE read through a fixed buffer. ReadLine keeps its place in begin_ and
 * end_ across calls. Next drops skipped lines and passes the rest to CheckAddress, and
 * CountAddressLines applies the same rules in one pass.
 */
#include "tools/catalogue_input.h"

#include <sys/stat.h>

#include <cstring>

#include "web/decoding/ansi_code_page.h"

namespace lichuan {
namespace {

// Lines made only of spaces are skipped too, but a tab still counts as content.
bool Skipped(const std::string& line) {
  return line.empty() || line[0] == '#' || line.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

CatalogueAddress CheckAddress(std::string typed) {
  CatalogueAddress checked;
  checked.typed = std::move(typed);
  // An overlong address keeps only 64 bytes of typed, for showing in reports.
  if (checked.typed.size() > kMaxAddressLineBytes) {
    checked.typed.resize(64);
    checked.problem = "the line is longer than " + std::to_string(kMaxAddressLineBytes / 1024) + " KiB";
    return checked;
  }
  for (const char c : checked.typed) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      checked.problem = "the address holds a control character";
      return checked;
    }
  }
  // Any character the code page lacks yields nullopt, so the address is refused rather than
  // altered.
  std::optional<Text> exact = ExactAnsiFromUtf8(checked.typed);
  if (!exact) {
    checked.problem = kUnholdableAddress;
    return checked;
  }
  checked.address = std::move(*exact);
  return checked;
}

bool ArgumentAddresses::Next(CatalogueAddress& next) {
  if (next_ == addresses_.size()) return false;
  next = CheckAddress(std::move(addresses_[next_++]));
  return true;
}

bool LineAddresses::ReadLine(std::string& line, bool& overlong) {
  line.clear();
  overlong = false;
  bool any = false;
  for (;;) {
    if (begin_ == end_) {
      end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      begin_ = 0;
      if (end_ == 0) return any;
    }
    any = true;
    const char* start = buffer_.data() + begin_;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    const size_t length = newline ? static_cast<size_t>(newline - start) : end_ - begin_;
    // Keeps one byte past the limit, enough to tell that the line is too long.
    const size_t room = kMaxAddressLineBytes + 1 - line.size();
    // Bytes past the room are still consumed through begin_, so the rest of an overlong line is
    // discarded.
    if (length > room) overlong = true;
    line.append(start, std::min(length, room));
    begin_ += length;
    if (newline) {
      ++begin_;
      // Only lines within the limit lose a trailing carriage return, because a cut line's last
      // byte is not its real end.
      if (!overlong && !line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
  }
}

bool LineAddresses::Next(CatalogueAddress& next) {
  std::string line;
  bool overlong = false;
  while (ReadLine(line, overlong)) {
    // Overlong lines are never skipped, so they reach CheckAddress and are reported.
    if (!overlong && Skipped(line)) continue;
    next = CheckAddress(std::move(line));
    return true;
  }
  return false;
}

std::optional<size_t> CountAddressLines(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  LineAddresses lines(file);
  std::string line;
  bool overlong = false;
  size_t count = 0;
  while (lines.ReadLine(line, overlong)) count += overlong || !Skipped(line) ? 1 : 0;
  std::fclose(file);
  return count;
}

}  // namespace lichuan
