#pragma once
// What the 开始下载 button does, written once for every platform against the
// small interface below; each window supplies its platform side.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "text/text_operations.h"

namespace lichuan::ui {

inline constexpr std::string_view NoticeCaption = "禾岚提示";           // UTF-8
inline constexpr std::string_view kResolveFailedNotice = "解析异常！";  // UTF-8
inline constexpr std::chrono::milliseconds kPauseBetweenLaunches{1500};

enum class Box { PageAddress, SecondResult };  // 编辑框1, 编辑框2

// What the button's logic needs from the window and the operating system.
class ActionPlatform {
 public:
  virtual ~ActionPlatform() = default;
  // The whole content of a box in CP936, or nullopt when it holds a
  // character CP936 cannot hold (never silently replaced).
  virtual std::optional<Text> ReadBox(Box box) = 0;
  virtual void WriteBox(Box box, const Text& text) = 0;
  // A modal notice captioned NoticeCaption with one OK button; UTF-8.
  virtual void ShowNotice(std::string_view message) = 0;
  // The two launches of the address through the shell; neither waits for the
  // program that opens it.
  virtual void OpenWithShell(const Text& target) = 0;
  virtual void OpenUrl(const Text& address) = 0;
  // Blocks the UI thread; no messages are handled meanwhile.
  virtual void Pause(std::chrono::milliseconds duration) = 0;
};

using Resolver = std::function<Text(const Text& pageAddress)>;

// What a walk gave, and whether the markers may explain its failure: a
// start or end marker not found on a page that came, or a cut that is not
// a link.
struct Resolution {
  Text link;
  bool markersExplain = false;
};
using ExplainingResolver = std::function<Resolution(const Text& pageAddress)>;
// Fetches the signed marker table; true when a newer one was accepted and
// is now in use.
using MarkerRepair = std::function<bool()>;

// Resolves the address in 编辑框1 twice and launches the result twice, 1.5 s
// apart, or shows the failure notice.
void OnStartDownloadClicked(ActionPlatform& platform, const Resolver& resolve);
// The same, but a first resolution that failed for a reason the markers
// explain is tried once more when `repair` takes a newer table: the user
// sees the download start, not a notice.
void OnStartDownloadClicked(ActionPlatform& platform, const ExplainingResolver& resolve,
                            const MarkerRepair& repair);
void OnStartDownloadClicked(ActionPlatform& platform);  // with ResolveDownloadLink

}  // namespace lichuan::ui
