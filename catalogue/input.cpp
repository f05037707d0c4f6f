#include "catalogue/input.h"

#include <cstring>
#include <filesystem>
#include <string_view>

#include "encoding/cp936_utf8.h"
#include "text/ascii.h"
#include "web/download_address.h"
#include "web/typed_address.h"

namespace lichuan {
namespace {

// A blank line is one with nothing but what CheckAddress would drop.
bool Skipped(std::string_view line) { return TrimTypedAddress(line).empty() || line[0] == '#'; }

}  // namespace

CatalogueAddress CheckAddress(std::string typed) {
  CatalogueAddress checked;
  checked.typed = std::move(typed);
  if (checked.typed.size() > kMaxAddressLineBytes) {
    checked.typed.resize(64);
    checked.problem = "the line is longer than " + std::to_string(kMaxAddressLineBytes / 1024) + " KiB";
    return checked;
  }
  // Spaces and control characters around the address are dropped as a
  // browser drops them; one inside it is refused.
  const std::string_view address = TrimTypedAddress(checked.typed);
  if (HoldsControlCharacter(address)) {
    checked.problem = kControlCharacterReason;
    return checked;
  }
  // The pages are fetched over http and https alone: anything else is no
  // address to walk, said as such rather than as a failed fetch.
  if (!StartsWithIgnoringCase(address, "http://") && !StartsWithIgnoringCase(address, "https://")) {
    checked.problem = kNotAnAddress;
    return checked;
  }
  std::optional<Text> exact = ExactCp936FromUtf8(address);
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
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  line.clear();
  overlong = false;
  bool any = false;
  for (;;) {
    if (begin_ == end_) {
      const long count = input_.Read(buffer_.data(), buffer_.size());
      begin_ = 0;
      end_ = count > 0 ? static_cast<size_t>(count) : 0;
      if (end_ == 0) return any;
    }
    if (!started_) {
      // The mark may arrive a byte at a time: wait for three bytes or the end.
      while (end_ < kByteOrderMark.size() &&
             std::string_view(buffer_.data(), end_) == kByteOrderMark.substr(0, end_)) {
        const long count = input_.Read(buffer_.data() + end_, buffer_.size() - end_);
        if (count <= 0) break;
        end_ += static_cast<size_t>(count);
      }
      started_ = true;
      if (std::string_view(buffer_.data(), end_).starts_with(kByteOrderMark)) begin_ = kByteOrderMark.size();
      if (begin_ == end_) continue;
    }
    any = true;
    const char* start = buffer_.data() + begin_;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    const size_t length = newline ? static_cast<size_t>(newline - start) : end_ - begin_;
    // Keeps one byte past the limit, enough to tell that the line is too long.
    const size_t room = kMaxAddressLineBytes + 1 - line.size();
    if (length > room) overlong = true;
    line.append(start, std::min(length, room));
    begin_ += length;
    if (newline) {
      ++begin_;
      if (!overlong && !line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
  }
}

bool LineAddresses::Next(CatalogueAddress& next) {
  std::string line;
  bool overlong = false;
  while (ReadLine(line, overlong)) {
    if (!overlong && Skipped(line)) continue;
    next = CheckAddress(std::move(line));
    return true;
  }
  return false;
}

bool LineAddresses::Ready() const {
  if (!started_) return false;
  // Lines Next() would skip do not count; a line not yet ended does not either.
  for (size_t at = begin_; at < end_;) {
    const char* start = buffer_.data() + at;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - at));
    if (newline == nullptr) return false;
    if (!Skipped(std::string_view(start, static_cast<size_t>(newline - start)))) return true;
    at = static_cast<size_t>(newline - buffer_.data()) + 1;
  }
  return false;
}

std::optional<size_t> CountAddressLines(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                        error))
    return std::nullopt;
  std::string problem;
  const std::unique_ptr<InputStream> input = OpenInputFile(path, problem);
  if (!input) return std::nullopt;
  LineAddresses lines(*input);
  std::string line;
  bool overlong = false;
  size_t count = 0;
  while (lines.ReadLine(line, overlong)) count += overlong || !Skipped(line) ? 1 : 0;
  if (!input->Problem().empty()) return std::nullopt;
  return count;
}

}  // namespace lichuan
