// What the option table (option_table.h) says to a person: --help, --help
// all (and so the manual page), and the docs' option tables.
#include <algorithm>
#include <vector>

#include "driver/option_table.h"
#include "driver/options.h"
#include "text/concat.h"

namespace lichuan {
namespace {

// The options that make one address a catalogue, in the table's order:
// "`-a`, `--json` or `--journal`".
std::string CatalogueOptions() {
  std::vector<std::string_view> names;
  for (const OptionSpec& option : AllOptions())
    if (option.catalogue) names.push_back(option.name);
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += Concat({"`", names[i], "`"});
  }
  return list;
}

// When one address is checked as a catalogue, `code` between backquotes.
std::string CatalogueRule() {
  return Concat(
      {"With several addresses, or with ", CatalogueOptions(),
       " even for one, `lichuan-resolve` checks a catalogue: prints one record per address in input "
       "order, `ADDRESS<TAB>DOWNLOAD-ADDRESS` or `ADDRESS<TAB><TAB>hop N: REASON`, and a summary on "
       "stderr, and tries each hop up to two more times when its fetch failed (`--retries`)."});
}

// What an option does, in full: its help, that it makes a catalogue, and
// its default for --help (the docs give that a column of its own).
std::string OptionText(const OptionSpec& option, bool withDefault) {
  std::string text(option.help);
  if (option.catalogue) text += "; checks a catalogue, even of one address";
  if (!option.with.empty()) text += Concat({"; only with `", option.with, "`"});
  if (withDefault && !option.byDefault.empty()) text += Concat({" (default: ", option.byDefault, ")"});
  return text;
}

std::string Label(const OptionSpec& option) {
  return option.arguments.empty() ? std::string(option.name) : Concat({option.name, " ", option.arguments});
}

// --help shows the text without the backquotes.
std::string Plain(std::string_view marked) {
  std::string plain;
  for (const char c : marked)
    if (c != '`') plain += c;
  return plain;
}

// The docs show it as Markdown: code spans kept, and outside them what
// Markdown would read as markup escaped. In a table a | ends the cell even
// inside a code span, so there it is escaped too.
std::string Markdown(std::string_view marked, bool inTable) {
  std::string markdown;
  bool code = false;
  for (const char c : marked) {
    if (c == '`')
      code = !code;
    else if ((c == '|' && inTable) ||
             (!code && std::string_view("\\|<>*[]").find(c) != std::string_view::npos))
      markdown += '\\';
    markdown += c;
  }
  return markdown;
}

constexpr size_t kHelpWidth = 79;
constexpr size_t kOptionIndent = 21;  // where an option's text starts in --help all
constexpr size_t kBriefIndent = 24;   // and in --help

constexpr std::string_view kExamples =
    "\nExamples:\n"
    "  lichuan-resolve 'http://www.lichuan.example/down_1.html'\n"
    "  lichuan-resolve -a list.txt --check-file --journal daily.jsonl --junit ci.xml\n"
    "\nEvery option in full: lichuan-resolve --help all, or man lichuan-resolve.\n";

// Appends `text` to `out` wrapped to kHelpWidth: its first line after
// `line` (what goes before it, padded), the others indented by `indent`.
// No line starts with '-' except an option's own: help2man would read it
// as an option, so the word before it goes down with it.
void Wrap(std::string& out, std::string line, std::string_view text, size_t indent) {
  size_t wordsFrom = line.size();  // where this line's words start
  bool hasWords = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (hasWords && line.size() + 1 + word.size() > kHelpWidth) {
      std::string carried;
      if (word[0] == '-') {
        size_t cut = line.rfind(' ');
        while (cut != std::string::npos && cut > wordsFrom && line[cut + 1] == '-')
          cut = line.rfind(' ', cut - 1);
        if (cut != std::string::npos && cut >= wordsFrom && line[cut + 1] != '-') {
          carried = line.substr(cut + 1);
          line.resize(cut);
        }
      }
      out += line + "\n";
      line = std::string(indent, ' ') + carried;
      wordsFrom = indent;
      hasWords = !carried.empty();
    }
    if (hasWords) line += ' ';
    line += word;
    hasWords = true;
  }
  out += line + "\n";
}

std::string MarkdownOptionTable(const GroupSpec& group) {
  std::string table = "| option | what | default |\n|---|---|---|\n";
  for (const OptionSpec& option : AllOptions()) {
    if (option.group != group.group) continue;
    table += Concat({"| `", Label(option), "` | ", Markdown(OptionText(option, false), true), " | "});
    table += Concat({Markdown(option.byDefault, true), option.byDefault.empty() ? "|\n" : " |\n"});
  }
  return table;
}

// --help: a line per option, and two examples.
std::string BriefHelp() {
  std::string help;
  Wrap(help, "", kIntroduction, 0);
  for (const GroupSpec& group : kGroups) {
    help += Concat({"\n", group.heading, ":\n"});
    for (const OptionSpec& option : AllOptions()) {
      if (option.group != group.group) continue;
      std::string line = Concat({"  ", Label(option)});
      line.resize(std::max(line.size() + 2, kBriefIndent), ' ');
      help += Concat({line, Plain(option.brief), "\n"});
    }
  }
  return Concat({help, kExamples});
}

}  // namespace

const char* ResolveUsage() { return kUsage; }

std::string ResolveHelp(bool all) {
  if (!all) return BriefHelp();
  std::string help;
  Wrap(help, "", kIntroduction, 0);
  Wrap(help, "", Plain(CatalogueRule()), 0);
  for (const GroupSpec& group : kGroups) {
    help += Concat({"\n", group.heading, ":\n"});
    for (const OptionSpec& option : AllOptions()) {
      if (option.group != group.group) continue;
      std::string label = Concat({"  ", Label(option)});
      if (label.size() + 2 > kOptionIndent) {
        help += label + "\n";
        label.clear();
      }
      label.resize(kOptionIndent, ' ');
      Wrap(help, label, Plain(OptionText(option, true)), kOptionIndent);
    }
  }
  for (const std::string_view note : OptionNotes()) {
    help += "\n";
    Wrap(help, "", note, 0);
  }
  return help;
}

std::optional<std::string> ResolveOptionsMarkdown(std::string_view name) {
  if (name == "catalogue-rule") return Markdown(CatalogueRule(), false) + "\n";
  if (name == "all") {
    std::string all;
    for (const GroupSpec& group : kGroups)
      all += Concat({all.empty() ? "**" : "\n**", group.heading, "**\n\n", MarkdownOptionTable(group)});
    return all;
  }
  for (const GroupSpec& group : kGroups)
    if (group.name == name) return MarkdownOptionTable(group);
  return std::nullopt;
}

}  // namespace lichuan
