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

// Resolves the address in 编辑框1 twice and launches the result twice, 1.5 s
// apart, or shows the failure notice.
void OnStartDownloadClicked(ActionPlatform& platform, const Resolver& resolve);
void OnStartDownloadClicked(ActionPlatform& platform);  // with ResolveDownloadLink

}  // namespace lichuan::ui
