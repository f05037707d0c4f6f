/*
 * Builds the demo download site's three pages for a chain id and a day: a software page holding
 * hop 1's marked link to the list page, a list page holding hop 2's marked link to the script
 * page, and a script page holding hop 3's call with the final file address. Each page is assembled
 * from UTF-8 text converted to CP936, with the marked part joined in as Text, and then a
 * SiteChange edits the markup around that hop's link. Shared helpers derive names, sizes,
 * sponsors, dates and related lists from a hash of the id and from the day, so pages vary by
 * address and by day but repeat for the same inputs. RealisticPage picks the page by hop.
 */
#include "demo/realistic_site.h"

#include <cstdio>

#include "demo/cp936_text.h"
#include "demo/marked_link.h"

namespace lichuan::demo {
namespace {

using demo::Cp936FromUtf8;
using demo::Marked;

// Name picks one of these six by the id's hash, and Head's banner picks one by the day.
constexpr const char* kNames[] = {"网络加速器 v3.2 绿色版", "图片批量处理工具 2026 中文版",
                                  "文件校验助手 v1.8",      "视频格式转换大师 v9.1 免安装版",
                                  "系统清理专家 v5.0",      "砾川演示软件 v1.0 绿色版"};

// The day's sponsor: text that changes from one day to the next without a
// digit in it, the same on every page of the day.
constexpr const char* kSponsors[] = {"kuaiya", "feisu", "leidian", "xunjie", "jisu"};
// The double modulo keeps the index in 0 to 4 even for a negative day: day -1 gives 4, day 7 gives
// 2.
std::string Sponsor(int day) { return kSponsors[(day % 5 + 5) % 5]; }

// Each byte is mixed in by xor and then multiply, with the product wrapping at the width of
// size_t. The same id always gives the same value, so its name, size and lists stay stable across
// calls.
size_t Hash(const std::string& text) {
  size_t h = 1469598103u;
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

std::string Name(const std::string& id) { return kNames[Hash(id) % 6]; }

// "2026-12-14" for day 1, a day later for each day after.
std::string Date(int day) {
  char text[16];
  // The day is folded into 0 to 17 even when negative, so the day of the month runs 13 to 30. Day
  // 0 gives 2026-12-13, day 20 gives 2026-12-15, and day -1 gives 2026-12-30.
  std::snprintf(text, sizeof text, "2026-12-%02d", 13 + (day % 18 + 18) % 18);
  return text;
}
// The second dash is erased first, so the first one is still at position 4: 2026-12-14 becomes
// 20261214.
std::string DateDigits(int day) {
  std::string date = Date(day);
  date.erase(7, 1);
  date.erase(4, 1);
  return date;
}

// Only the first occurrence changes, and a page without `from` is left as built.
void ReplaceFirst(Text& page, std::string_view from, std::string_view to) {
  const size_t at = page.find(from);
  if (at != std::string::npos) page.replace(at, from.size(), to);
}

// The opening shared by all three pages: the title, a stat variable and ad call carrying the day's
// digits, the navigation, and a banner whose click address, slot (day % 7) and named software all
// change with the day.
std::string Head(const std::string& title, int day) {
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">\r\n<html>\r\n<head>\r\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />\r\n<title>" +
         title +
         " - 砾川下载站</title>\r\n"
         "<script type=\"text/javascript\">var _stat = \"s" +
         DateDigits(day) + "\"; ad_show(\"top_" + DateDigits(day) +
         "\");</script>\r\n</head>\r\n<body>\r\n"
         "<div class=\"nav\"><a href=\"/\">首页</a> | <a href=\"/soft/\">软件</a> | <a "
         "href=\"/game/\">游戏</a> | "
         "<a href=\"/news/\">资讯</a> | <a href=\"/top/\">排行</a></div>\r\n"
         "<div class=\"ad_banner\"><a href=\"http://ads.lichuan.example/click?d=" +
         DateDigits(day) + "&amp;slot=" + std::to_string(day % 7) + "\" target=\"_blank\">今日推荐：" +
         kNames[day % 6] + "</a></div>\r\n";
}

// A list of other software: `kind` 0 links software pages, 1 download
// pages. Which entries, and their order, change with the page and the day.
std::string Related(const std::string& id, int day, int kind) {
  std::string list = "<div class=\"related\">\r\n<h3>相关软件</h3>\r\n<ul>\r\n";
  for (size_t i = 0; i < 5; ++i) {
    // Five chains from 40 to 136 are picked by the id's hash, shifted by 7 per day. For i from 0
    // to 4, the offsets i*13 are 0, 13, 26, 39 and 52, all below 97, so the five entries are
    // different chains. Each entry is dated one day earlier than the one before it.
    const std::string other = ChainId(40 + (Hash(id) + static_cast<size_t>(day) * 7 + i * 13) % 97);
    list += "<li><a href=\"" + (kind == 0 ? SoftwarePath(other) : ScriptPath(other)) +
            "\" target=\"_blank\">" + Name(other) + "</a><span>" + Date(day - static_cast<int>(i)) +
            "</span></li>\r\n";
  }
  return list + "</ul>\r\n</div>\r\n";
}

// What every page of the day shows the same: the day's most downloaded.
std::string Hot(int day) {
  std::string list = "<div class=\"hot\">\r\n<ol>\r\n";
  for (size_t i = 0; i < 3; ++i) {
    // Chains 200 + 3*day to 200 + 3*day + 2 depend only on the day, so every page of one day shows
    // the same three.
    const std::string other = ChainId(200 + static_cast<size_t>(day) * 3 + i);
    list += "<li><a href=\"" + SoftwarePath(other) + "\">" + Name(other) + "</a></li>\r\n";
  }
  return list + "</ol>\r\n</div>\r\n";
}

std::string Foot(int day) {
  return "<div class=\"foot\">Copyright 2026 砾川下载站 · 更新于 " + Date(day) +
         "</div>\r\n</body>\r\n</html>\r\n";
}

Text SoftwarePage(const std::string& id, int day, SiteChange change) {
  // The whole megabytes, 1 to 90, come from Hash % 90 + 1, and the tenth, 0 to 9, from Hash % 10.
  const std::string size = std::to_string(Hash(id) % 90 + 1) + "." + std::to_string(Hash(id) % 10) + " MB";
  Text page = Cp936FromUtf8(
      Head(Name(id), day) +
      "<div class=\"crumb\">当前位置：<a href=\"/\">首页</a> &gt; <a href=\"/soft/\">软件</a> &gt; " +
      Name(id) + "</div>\r\n<h1>" + Name(id) + "</h1>\r\n<ul class=\"info\"><li>大小：" + size +
      "</li><li>更新：" + Date(day) + "</li><li>编号：" + id +
      "</li></ul>\r\n<p class=\"intro\">一个小巧实用的工具，无需安装，解压即用。</p>\r\n"
      "<p class=\"tip\">推荐使用 " +
      Sponsor(day) + " 下载</p>\r\n<table class=\"downlist\">\r\n");
  // Hop 1's marked link to the list page is joined in as Text, not passed through Cp936FromUtf8;
  // the text after it continues the markup right after the link.
  page += Marked(1, ListPath(id));
  // The inline script repeats the list path with ?from=share, so the page holds that address
  // outside the markers too.
  page += Cp936FromUtf8("alt=\"xunlei\" /></a></td>\r\n\t\t\t\t\t<td>迅雷下载</td>\r\n</tr>\r\n</table>\r\n" +
                        Related(id, day, 0) + Hot(day) +
                        "<script type=\"text/javascript\">var share_url = \"" + SoftwarePath(id) +
                        "\"; var next_page = \"" + ListPath(id) + "?from=share\";</script>\r\n" + Foot(day));
  switch (change) {
    case SiteChange::AttributeOrder:
      // AttributeOrder drops target from before the first cell link's href and adds it again
      // before the first img tag.
      ReplaceFirst(page, "<td><a target=\"_blank\" href=\"", "<td><a href=\"");
      ReplaceFirst(page, "\"><img\tsrc=", "\" target=\"_blank\"><img\tsrc=");
      break;
    case SiteChange::AdBeforeLink:
      // AdBeforeLink puts a script naming the day's sponsor directly before the link, so the text
      // before the link differs from day to day.
      ReplaceFirst(page, "<td><a target=\"_blank\" href=\"",
                   "<td><script type=\"text/javascript\">ad_show(\"dl_" + Sponsor(day) +
                       "\");</script><a target=\"_blank\" href=\"");
      break;
    default: break;
  }
  return page;
}

Text ListPage(const std::string& id, int day, SiteChange change) {
  // Two mirror items, with classes xzdz_1 and xzdz_2. Below, fast holds hop 2's marked link to the
  // script page, followed by an ad item naming the day's sponsor.
  std::string mirrors = "<li class=\"xzdz_1\"><a href=\"/mirror/1/" + id +
                        "\">电信下载</a></li>\r\n<li class=\"xzdz_2\"><a href=\"/mirror/2/" + id +
                        "\">联通下载</a></li>\r\n";
  Text fast = ConcatText(
      {Marked(2, ScriptPath(id)), Cp936FromUtf8(" target=\"_blank\">高速下载</a></li>\r\n<li "
                                                "class=\"xzdz_ad\"><a href=\"http://ads.lichuan.example/go/" +
                                                Sponsor(day) + "\">" + Sponsor(day) + "</a></li>\r\n")});
  Text page =
      Cp936FromUtf8(Head("下载地址 - " + Name(id), day) + "<p>复制本页地址：<a href=\"" + ScriptPath(id) +
                    "?from=copy\">" + ScriptPath(id) + "?from=copy</a></p>\r\n<ul class=\"xzdz\">\r\n");
  switch (change) {
    case SiteChange::MirrorsReordered:
      // Here the fast item comes first and takes class xzdz_1, and the mirrors are renumbered
      // xzdz_2 and xzdz_3.
      ReplaceFirst(fast, "<li class=\"xzdz_6\">", "<li class=\"xzdz_1\">");
      page += fast;
      mirrors = "<li class=\"xzdz_2\"><a href=\"/mirror/1/" + id +
                "\">电信下载</a></li>\r\n<li class=\"xzdz_3\"><a href=\"/mirror/2/" + id +
                "\">联通下载</a></li>\r\n";
      page += Cp936FromUtf8(mirrors);
      break;
    case SiteChange::StaleComment:
      // A commented-out item in the old class, with an old address, comes first. The live item's
      // class becomes "xzdz_6 fast", so the first exact match for the old item opening is inside
      // the comment.
      page += Cp936FromUtf8(
          mirrors +
          "<!-- <li class=\"xzdz_6\"><a href=\"/dl/old.html\" id=\"downfile\">高速下载</a></li> -->\r\n");
      ReplaceFirst(fast, "<li class=\"xzdz_6\">", "<li class=\"xzdz_6 fast\">");
      page += fast;
      break;
    default: page += Cp936FromUtf8(mirrors) + fast;
  }
  page +=
      Cp936FromUtf8("</ul>\r\n" + Related(id, day, 1) + "<script type=\"text/javascript\">var backup = \"" +
                    ScriptPath(ChainId(300 + Hash(id) % 50)) + "\";</script>\r\n" + Foot(day));
  // These edits act on the finished page, but the text before fast holds no xzdz_6 item, so any
  // match is in fast.
  switch (change) {
    case SiteChange::ClassRenamed:
      ReplaceFirst(page, "<li class=\"xzdz_6\">", "<li class=\"dz_fast\">");
      break;
    case SiteChange::Quotes:
      ReplaceFirst(page, "<li class=\"xzdz_6\"><a href=\"", "<li class='xzdz_6'><a href='");
      ReplaceFirst(page, "\" id=\"downfile\" target=\"_blank\">", "' id='downfile' target='_blank'>");
      break;
    case SiteChange::Wrapper:
      ReplaceFirst(page, "<li class=\"xzdz_6\"><a href=\"",
                   "<li class=\"xzdz_6\"><span class=\"btn\"><a href=\"");
      break;
    case SiteChange::DataAttribute:
      // DataAttribute makes href a javascript placeholder; the address that followed href now
      // follows data-url.
      ReplaceFirst(page, "<li class=\"xzdz_6\"><a href=\"",
                   "<li class=\"xzdz_6\"><a href=\"javascript:;\" data-url=\"");
      break;
    case SiteChange::Utf8:
      ReplaceFirst(page, "<li class=\"xzdz_6\">", Cp936FromUtf8("<li class=\"xzdz_6\" title=\"高速下载\">"));
      break;
    default: break;
  }
  return page;
}

Text ScriptPage(const std::string& id, int day, SiteChange change, const std::string& origin) {
  // The final address is converted on its own so it can sit inside hop 3's markers or inside
  // either rewritten call.
  const Text final = Cp936FromUtf8(FinalAddress(origin, id, change));
  Text call = Marked(3, final);
  // Whitespace's call ends at the semicolon, so the next part's leading \n gives an LF line end.
  // ScriptVariable's call ends in \r, so with that \n it ends in CRLF.
  if (change == SiteChange::Whitespace) call = "delayURL( \"" + final + "\" );";
  if (change == SiteChange::ScriptVariable) call = "var downUrl = \"" + final + "\";\r\ndelayURL(downUrl);\r";
  return ConcatText(
      {Cp936FromUtf8(Head("正在下载 - " + Name(id), day) + "<p>下载即将开始，请稍候……</p>\r\n" +
                     "<script type=\"text/javascript\">\r\nvar ad_url = \"http://ads.lichuan.example/ad_" +
                     DateDigits(day) + ".js\";\r\ntrack(\"dl\", \"" + id + "\", \"" + Date(day) +
                     "\");\r\nvar cdn = \"" + Sponsor(day) + "\";\r\n"),
       call,
       Cp936FromUtf8("\n</script>\r\n<p>没有开始下载？<a href=\"" + FilePath(id) +
                     "?mirror=2\">换一个地址</a></p>\r\n" + Related(id, day, 1) + Foot(day))});
}

}  // namespace

std::optional<SiteChange> ParseSiteChange(std::string_view name) {
  static constexpr std::pair<std::string_view, SiteChange> kNamesOfChanges[] = {
      {"none", SiteChange::None},
      {"class", SiteChange::ClassRenamed},
      {"attribute-order", SiteChange::AttributeOrder},
      {"quotes", SiteChange::Quotes},
      {"whitespace", SiteChange::Whitespace},
      {"wrapper", SiteChange::Wrapper},
      {"data-attribute", SiteChange::DataAttribute},
      {"mirrors", SiteChange::MirrorsReordered},
      {"utf8", SiteChange::Utf8},
      {"script-variable", SiteChange::ScriptVariable},
      {"ad", SiteChange::AdBeforeLink},
      {"comment", SiteChange::StaleComment},
      {"lengthened", SiteChange::LinkLengthened},
  };
  // A linear search for an exact, case-sensitive match; an unknown name gives nullopt.
  for (const auto& [text, change] : kNamesOfChanges)
    if (text == name) return change;
  return std::nullopt;
}

std::string ChainId(size_t chain) {
  // Four ranges: the site's early ids, two later eras, and this year's.
  static constexpr size_t kBases[] = {3107, 562031, 10894615, 20261000};
  static constexpr size_t kSteps[] = {7, 113, 1, 29};
  // chain % 4 picks the range and chain / 4 counts the steps: chain 5 gives 562031 + 1 * 113 =
  // 562144, and chain 0 gives 3107.
  return std::to_string(kBases[chain % 4] + (chain / 4) * kSteps[chain % 4]);
}

std::string SoftwarePath(const std::string& id) { return "/down_" + id + ".html"; }
std::string ListPath(const std::string& id) { return "/soft/" + id + ".html"; }
std::string ScriptPath(const std::string& id) { return "/dl/" + id + ".html"; }
std::string FilePath(const std::string& id) { return "/files/" + id + ".zip"; }

std::string FinalAddress(const std::string& origin, const std::string& id, SiteChange change) {
  std::string address = origin + FilePath(id);
  if (change == SiteChange::LinkLengthened) {
    char key[16];
    // LinkLengthened appends the id's hash in lowercase hex, padded to at least eight digits, so
    // each address gets its own key.
    std::snprintf(key, sizeof key, "%08zx", Hash(id));
    address += "?key=" + std::string(key);
  }
  return address;
}

Text RealisticPage(int hop, const std::string& id, int day, SiteChange change, const std::string& origin) {
  if (hop == 1) return SoftwarePage(id, day, change);
  if (hop == 2) return ListPage(id, day, change);
  // Any hop other than 1 or 2 gives the script page.
  return ScriptPage(id, day, change, origin);
}

}  // namespace lichuan::demo
