#pragma once
// lichuan-resolve's options, each described once, in one table: its name,
// its arguments, its group, what it does and how it is taken into
// ResolveOptions. The parser (options.cpp), --help and the docs' tables
// (options_help.cpp) all walk it.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "driver/options.h"

namespace lichuan {

enum class Group { kResolve, kCatalogue, kDaily, kMarkers, kInformation };

struct GroupSpec {
  Group group;
  std::string_view name;     // the docs' name for its table
  std::string_view heading;  // --help's heading, the docs' caption
};

inline constexpr std::array kGroups{
    GroupSpec{Group::kResolve, "resolve", "Resolving, one address or a catalogue"},
    GroupSpec{Group::kCatalogue, "catalogue", "Checking a catalogue"},
    GroupSpec{Group::kDaily, "daily", "The daily check: the file, the journal, the reports"},
    GroupSpec{Group::kMarkers, "markers", "The markers"},
    GroupSpec{Group::kInformation, "information", "Information"},
};

using Values = std::span<const std::string>;

struct OptionSpec {
  std::string_view name;  // as typed: "--timeout", "-j"
  // A word per argument that follows it ("GOOD_DIR NEW_DIR"), empty for none.
  std::string_view arguments = {};
  Group group;
  // Given with one address, the address is still checked as a catalogue:
  // a record, a summary and retries by default.
  bool catalogue = false;
  // Given twice is a usage error (otherwise the last one counts).
  bool once = false;
  // The option it means nothing without: given alone is a usage error.
  std::string_view with = {};
  std::string_view brief = {};      // --help's line: what it does in a few words
  std::string_view help = {};       // what it does, `code` between backquotes
  std::string_view byDefault = {};  // what holds without it, when worth saying
  // Ends the usage error "NAME needs ..." when its arguments are missing or
  // not valid.
  std::string_view needs = {};
  // Takes its arguments into the options; false when they are not valid.
  bool (*take)(ResolveOptions& options, Values values);
};

// Every option, in the order --help and the docs list them.
std::span<const OptionSpec> AllOptions();

// The usage lines, what --help says first, and the notes that end --help all.
extern const char* const kUsage;
extern const std::string_view kIntroduction;
std::span<const std::string_view> OptionNotes();

// How many arguments follow the option.
inline size_t ArgumentCount(const OptionSpec& option) {
  if (option.arguments.empty()) return 0;
  return 1 + static_cast<size_t>(std::count(option.arguments.begin(), option.arguments.end(), ' '));
}

// The option named `name` ("--timeout", "-j"), or null.
const OptionSpec* FindOption(std::string_view name);

}  // namespace lichuan
