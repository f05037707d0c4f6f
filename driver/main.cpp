// lichuan-resolve: resolves software pages' addresses into their final
// download addresses: one address for scripts and for checking a page by
// hand, or a whole catalogue to check that a site still resolves.
#include <cstdio>
#include <optional>
#include <string>

#include "driver/catalogue_check.h"
#include "driver/console/utf8_console.h"
#include "driver/markers_commands.h"
#include "driver/options.h"
#include "driver/run_setup.h"
#include "driver/single_address.h"
#include "version.h"
#include "web/fetch_session.h"

using namespace lichuan;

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
  std::string origin;
  const std::optional<MarkerTable> markers = MarkersOfTheWalks(options, channel, origin);
  if (!markers) return 2;
  options.markers = markers->View();
  if (options.printMarkers) return PrintMarkers(*markers, origin);
  if (!options.suggestFrom.empty()) return SuggestMarkersFrom(options, *markers, channel.pageHost);

  if (const int status = SameFiles(options)) return status;
  // One address alone keeps the plain output scripts rely on: the download
  // address on stdout, or the reason on stderr.
  if (!options.catalogue) return ResolveSingleAddress(options);
  return CheckCatalogue(options);
}
