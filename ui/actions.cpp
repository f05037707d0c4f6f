#include "ui/actions.h"

#include "web/download_address.h"
#include "web/download_link_resolver.h"
#include "web/typed_address.h"

namespace lichuan::ui {

void OnStartDownloadClicked(ActionPlatform& platform, const Resolver& resolve) {
  OnStartDownloadClicked(
      platform, [&resolve](const Text& address) { return Resolution{resolve(address)}; },
      [] { return false; });
}

void OnStartDownloadClicked(ActionPlatform& platform, const ExplainingResolver& resolve,
                            const MarkerRepair& repair) {
  // An address CP936 cannot hold is refused, not fetched with "?" in place
  // of what was typed; spaces and line breaks around it are dropped.
  const auto resolveBox = [&]() -> Resolution {
    const std::optional<Text> address = platform.ReadBox(Box::PageAddress);
    return address ? resolve(Text(TrimTypedAddress(*address))) : Resolution{};
  };
  const auto failed = [](const Text& link) {
    return CompareText(link, "") == 0 || !IsLaunchableAddress(link);
  };
  Resolution resolution = resolveBox();
  // Once only: a table that does not mend the walk is not fetched again.
  if (failed(resolution.link) && resolution.markersExplain && repair()) resolution = resolveBox();
  const Text first = resolution.link;
  if (failed(first)) {
    platform.ShowNotice(kResolveFailedNotice);
    return;
  }
  platform.WriteBox(Box::SecondResult, resolveBox().link);
  platform.OpenWithShell(AddressForShell(first));
  platform.Pause(kPauseBetweenLaunches);
  // The second launch is skipped when the second resolution found nothing
  // usable, rather than handing the shell an empty or unsafe target.
  const Text second = platform.ReadBox(Box::SecondResult).value_or(Text());
  if (IsLaunchableAddress(second)) platform.OpenUrl(AddressForShell(second));
}

void OnStartDownloadClicked(ActionPlatform& platform) {
  OnStartDownloadClicked(platform, [](const Text& address) { return ResolveDownloadLink(address); });
}

}  // namespace lichuan::ui
