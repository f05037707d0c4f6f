/*
 * Builds the demo site's pages as CP936 Text by concatenation: a shared XHTML head declaring
 * gb2312, padding rows from ListingRows, fixed Chinese body text and one Marked link per hop,
 * numbered 1 to 3. The software page links to the list page, which links to the script page, whose
 * script carries the final link.
 */
#include "demo/demo_pages.h"

#include "demo/cp936_text.h"
#include "demo/marked_link.h"
#include "web/download_link_resolver.h"

namespace lichuan::demo {
namespace {

using demo::Marked;

Text InCp936(std::string_view utf8) { return demo::Cp936FromUtf8(utf8); }

// Only the title needs converting; the surrounding markup is ASCII and goes in as it stands.
Text Head(std::string_view titleUtf8) {
  return ConcatText(
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">\r\n"
       "<html>\r\n<head>\r\n"
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />\r\n"
       "<title>",
       InCp936(titleUtf8), "</title>\r\n</head>\r\n<body>\r\n"});
}

}  // namespace

Text ListingRows(size_t bytes) {
  // Static, so the five names are converted once per process and shared by every call.
  static const Text kNames[] = {InCp936("网络加速器 v3.2 绿色版"), InCp936("图片批量处理工具 2026 中文版"),
                                InCp936("文件校验助手 v1.8"), InCp936("视频格式转换大师 v9.1 免安装版"),
                                InCp936("系统清理专家 v5.0")};
  Text rows;
  rows.reserve(bytes + 512);
  // Whole rows are appended until the size is reached, so the result can run past `bytes` by up to
  // one row, and 0 bytes gives an empty Text.
  for (unsigned i = 0; rows.size() < bytes; ++i) {
    // Ids step by 7 from 10000: rows 0, 1 and 2 link to 10000, 10007 and 10014.
    const std::string id = std::to_string(10000 + i * 7);
    // The title and the link text use different names, two apart in the list.
    rows += ConcatText({"<tr class=\"list_row\">\r\n\t<td class=\"soft_name\"><a href=\"/soft/", id,
                        ".html\" target=\"_blank\" title=\"", kNames[i % 5], "\">", kNames[(i + 2) % 5],
                        "</a></td>\r\n\t<td class=\"soft_size\">", std::to_string(i % 90 + 1), ".",
                        std::to_string(i % 10), " MB</td><td class=\"soft_date\">2026-11-",
                        std::to_string(i % 28 + 1), "</td>\r\n</tr>\r\n"});
  }
  return rows;
}

Text SoftwarePage(size_t padding, std::string_view listPath) {
  return ConcatText(
      {Head("砾川演示软件 v1.0 绿色版 - 软件下载"), ListingRows(padding),
       InCp936("<div class=\"nav\"><a href=\"/\">首页</a> &gt; <a href=\"/tools/\">网络工具</a></div>\r\n"
               "<h1>砾川演示软件 v1.0 绿色版</h1>\r\n"
               "<p class=\"intro\">一个用来演示下载流程的小程序，体积小巧，无需安装。</p>\r\n"
               "<table class=\"downlist\">\r\n"),
       Marked(1, listPath), "alt=\"xunlei\" /></a></td>\r\n\t\t\t\t\t<td>", InCp936("迅雷下载"),
       "</td>\r\n</tr>\r\n</table>\r\n",
       InCp936("<p>更新时间：2026-12-01　软件大小：1.2 MB　语言：简体中文</p>\r\n"),
       "</body>\r\n</html>\r\n"});
}

Text ListPage(size_t padding, std::string_view scriptPath) {
  return ConcatText({Head("下载地址列表"), ListingRows(padding), "<ul class=\"xzdz\">\r\n",
                     InCp936("<li class=\"xzdz_1\"><a href=\"/mirror/1\">电信下载</a></li>\r\n"
                             "<li class=\"xzdz_2\"><a href=\"/mirror/2\">联通下载</a></li>\r\n"),
                     Marked(2, scriptPath),
                     InCp936(" target=\"_blank\">高速下载</a></li>\r\n</ul>\r\n</body>\r\n</html>\r\n")});
}

Text ScriptPage(const Text& finalLink, size_t padding) {
  // The final link goes into the script as it is given, with no conversion, so callers hand it in
  // the page's encoding.
  return ConcatText({Head("正在准备下载"), ListingRows(padding), InCp936("<p>下载即将开始，请稍候……</p>\r\n"),
                     "<script type=\"text/javascript\">\r\n", Marked(3, finalLink),
                     "\n</script>\r\n</body>\r\n</html>\r\n"});
}

// Kept in UTF-8, unlike the pages; the site serves it as text/plain in UTF-8.
std::string DemoFile() {
  return "砾川演示文件：下载链路已走通。\nLichuan demo file: the download chain works.\n";
}

}  // namespace lichuan::demo
