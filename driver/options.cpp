// lichuan-resolve's command line read into ResolveOptions, by the option
// table (option_table.h).
#include "driver/options.h"

#include <algorithm>
#include <vector>

#include "driver/option_table.h"
#include "text/concat.h"

namespace lichuan {

std::string ParseResolveArguments(const std::vector<std::string>& args, ResolveOptions& options) {
  std::vector<const OptionSpec*> given;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-" alone is no option.
    if (arg.size() < 2 || arg[0] != '-') {
      options.addresses.push_back(arg);
      continue;
    }
    const OptionSpec* option = FindOption(arg);
    if (option == nullptr) return "unknown option " + arg;
    const size_t wanted = ArgumentCount(*option);
    const size_t available = std::min(wanted, args.size() - 1 - i);
    const Values values(args.data() + i + 1, available);
    i += available;
    if (available < wanted) return Concat({arg, " needs ", option->needs});
    if (option->once && std::find(given.begin(), given.end(), option) != given.end())
      return arg + " may be given once";
    given.push_back(option);
    if (!option->take(options, values)) return Concat({arg, " needs ", option->needs});
    if (option->catalogue) options.catalogue = true;
    // What follows --help or --version is not looked at, but for --help's "all".
    if (options.info != ResolveOptions::Info::kNone) {
      if (options.info == ResolveOptions::Info::kHelp && i + 1 < args.size() && args[i + 1] == "all")
        options.info = ResolveOptions::Info::kHelpAll;
      return "";
    }
  }
  for (const OptionSpec* option : given)
    if (!option->with.empty() &&
        std::find(given.begin(), given.end(), FindOption(option->with)) == given.end())
      return Concat({option->name, " is used only with ", option->with});
  const int tableCommands = options.printMarkers + !options.suggestFrom.empty() + options.updateMarkers +
                            options.verifyMarkers.has_value();
  if (tableCommands > 0) {
    if (options.printMarkers && !options.suggestFrom.empty())
      return "give --print-markers or --suggest-markers, not both";
    if (tableCommands > 1)
      return "give one of --print-markers, --suggest-markers, --update-markers and --verify-markers";
    if (options.addressFile || !options.addresses.empty())
      return options.printMarkers || !options.suggestFrom.empty()
                 ? "--print-markers and --suggest-markers take no ADDRESS"
                 : "--update-markers and --verify-markers take no ADDRESS";
    return "";
  }
  if (options.addressFile && !options.addresses.empty()) return "give ADDRESS arguments or -a FILE, not both";
  if (!options.addressFile && options.addresses.empty()) return "an ADDRESS is needed";
  if (options.addresses.size() > 1) options.catalogue = true;
  return "";
}

}  // namespace lichuan
