#include "ui/actions.h"

#include "web/download_address.h"
#include "web/download_link_resolver.h"
#include "web/typed_address.h"

namespace lichuan::ui {

void OnStartDownloadClicked(ActionPlatform& platform, const Resolver& resolve) {
  // An address CP936 cannot hold is refused, not fetched with "?" in place
  // of what was typed; spaces and line breaks around it are dropped.
  const auto resolveBox = [&]() -> Text {
    const std::optional<Text> address = platform.ReadBox(Box::PageAddress);
    return address ? resolve(Text(TrimTypedAddress(*address))) : Text();
  };
  const Text first = resolveBox();
  if (CompareText(first, "") == 0 || !IsLaunchableAddress(first)) {
    platform.ShowNotice(kResolveFailedNotice);
    return;
  }
  platform.WriteBox(Box::SecondResult, resolveBox());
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
