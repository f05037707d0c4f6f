// Input read with ReadFile as bytes arrive. A read waiting on a quiet pipe or
// console is released by cancelling the reading thread's synchronous I/O.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "encoding/wide_text_win32.h"
#include "catalogue/input.h"
#include "catalogue/system_message_win32.h"

namespace lichuan {
namespace {

class HandleInput : public InputStream {
 public:
  HandleInput(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {}
  ~HandleInput() override {
    if (owned_) CloseHandle(handle_);
  }

  long Read(char* data, size_t size) override {
    {
      std::lock_guard lock(mutex_);
      if (interrupted_) return 0;
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &reader_, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    }
    DWORD count = 0;
    const BOOL read =
        ReadFile(handle_, data, static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size), &count, nullptr);
    const DWORD error = read ? 0 : GetLastError();
    std::lock_guard lock(mutex_);
    CloseHandle(reader_);
    reader_ = nullptr;
    if (interrupted_) return 0;
    if (read) return static_cast<long>(count);
    // The writer of a pipe closing it is its end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    problem_ = SystemMessage(error);
    return -1;
  }

  void Interrupt() override {
    // A cancel may come just before the read starts; cancel until it has ended.
    for (int tries = 0; tries < 200; ++tries) {
      {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
        if (reader_ == nullptr) return;
        CancelSynchronousIo(reader_);
      }
      Sleep(5);
    }
  }

  std::string Problem() const override {
    std::lock_guard lock(mutex_);
    return problem_;
  }

 private:
  HANDLE handle_;
  bool owned_;
  mutable std::mutex mutex_;
  HANDLE reader_ = nullptr;
  bool interrupted_ = false;
  std::string problem_;
};

}  // namespace

std::unique_ptr<InputStream> OpenStandardInput() {
  return std::make_unique<HandleInput>(GetStdHandle(STD_INPUT_HANDLE), false);
}

std::unique_ptr<InputStream> OpenInputFile(const std::string& path, std::string& problem) {
  const HANDLE handle =
      CreateFileW(WideFromBytes(CP_UTF8, path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    problem = SystemMessage(GetLastError());
    return nullptr;
  }
  return std::make_unique<HandleInput>(handle, true);
}

}  // namespace lichuan
