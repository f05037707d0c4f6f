#pragma once
// The pages of the bundled demo site: a software page, the download-list page
// it links to, the page whose script names the file, and the file. They are
// built from the resolver's own marker table, in CP936 and served as gbk,
// like the real site.

#include <string>
#include <string_view>

#include "text/text_operations.h"

namespace lichuan::demo {

inline constexpr const char* kSoftwarePagePath = "/down_10894615.html";
inline constexpr const char* kListPagePath = "/soft/10894615.html";
inline constexpr const char* kScriptPagePath = "/dl/10894615.html";
inline constexpr const char* kFilePath = "/files/lichuan-demo.txt";

// Each page as CP936 bytes, with `padding` bytes of ordinary listing before
// its marker. `listPath` and `scriptPath` are the links to the next page;
// `finalLink` is what the script page hands out.
Text SoftwarePage(size_t padding = 0, std::string_view listPath = kListPagePath);
Text ListPage(size_t padding = 0, std::string_view scriptPath = kScriptPagePath);
Text ScriptPage(const Text& finalLink, size_t padding = 0);

// About `bytes` of the rows a software listing is made of, in CP936: HTML
// with roughly 15 % Chinese text. None of it holds a marker.
Text ListingRows(size_t bytes);

// The small file the chain ends at, UTF-8.
std::string DemoFile();

}  // namespace lichuan::demo
