#include "ui/actions.h"

#include "web/download_link_resolver.h"

namespace lichuan::ui {

bool IsLaunchableAddress(const Text& address) {
  for (const char c : address) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  for (const std::string_view scheme : {"http://", "https://", "ftp://"}) {
    if (FindText(address, scheme, 1, true) == 1) return TextLength(address) > TextLength(scheme);
  }
  return false;
}

void OnStartDownloadClicked(ActionPlatform& platform, const Resolver& resolve) {
  const Text first = resolve(platform.ReadBox(Box::PageAddress));
  if (CompareText(first, "") == 0 || !IsLaunchableAddress(first)) {
    platform.ShowNotice(kResolveFailedNotice);
    return;
  }
  platform.WriteBox(Box::SecondResult, resolve(platform.ReadBox(Box::PageAddress)));
  platform.OpenWithShell(first);
  platform.Pause(kPauseBetweenLaunches);
  // The second launch is skipped when the second resolution found nothing
  // usable, rather than handing the shell an empty or unsafe target.
  const Text second = platform.ReadBox(Box::SecondResult);
  if (CompareText(second, "") != 0 && IsLaunchableAddress(second)) platform.OpenUrl(second);
}

void OnStartDownloadClicked(ActionPlatform& platform) {
  OnStartDownloadClicked(platform, [](const Text& address) { return ResolveDownloadLink(address); });
}

}  // namespace lichuan::ui
