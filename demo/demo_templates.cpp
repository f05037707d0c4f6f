/*
 * Names and applies template changes to a chain's three already built pages. ParseTemplateChange
 * maps a name to a TemplateChange, and ChangeTemplate rewrites the software, list and script pages
 * in place. Every edit goes through Replace, which replaces each occurrence of fixed markup, so a
 * page without that markup is left as it was.
 */
#include "demo/demo_templates.h"

#include <string>

#include "demo/cp936_text.h"
#include "web/download_link_resolver.h"

namespace lichuan::demo {
namespace {

// Every occurrence of `from` in `page` replaced.
void Replace(Text& page, std::string_view from, std::string_view to) {
  page = ReplaceSubtext(page, from, to);
}

}  // namespace

std::optional<TemplateChange> ParseTemplateChange(std::string_view name) {
  if (name == "class") return TemplateChange::ClassRenamed;
  if (name == "whitespace") return TemplateChange::Whitespace;
  if (name == "attribute") return TemplateChange::AttributeAdded;
  if (name == "image-host") return TemplateChange::ImageHost;
  if (name == "links") return TemplateChange::LinksChanged;
  if (name == "disagree") return TemplateChange::PagesDisagree;
  if (name == "earlier") return TemplateChange::EarlierMarker;
  // Matching is exact and case-sensitive; any other name gives nullopt.
  return std::nullopt;
}

void ChangeTemplate(TemplateChange change, size_t chain, Text& softwarePage, Text& listPage,
                    Text& scriptPage) {
  constexpr std::string_view kListItem = "<li class=\"xzdz_6\">";
  switch (change) {
    case TemplateChange::ClassRenamed: Replace(listPage, kListItem, "<li class=\"dz_fast\">"); break;
    case TemplateChange::Whitespace:
      Replace(scriptPage, "delayURL(\"", "delayURL( \"");
      // Adds a space before the closing parenthesis and turns the CRLF after each call into a bare
      // LF.
      Replace(scriptPage, "\");\r\n", "\" );\n");
      break;
    case TemplateChange::AttributeAdded:
      Replace(softwarePage, "<a target=\"_blank\" href=\"", "<a target=\"_blank\" rel=\"nofollow\" href=\"");
      break;
    case TemplateChange::ImageHost:
      Replace(softwarePage, "http://" + std::string(SiteImageHost) + "/", "http://img2.lichuan-cdn.example/");
      break;
    case TemplateChange::LinksChanged:
      Replace(listPage, kListItem, "<li class=\"dz_fast\">");
      // Every href beginning /dl/ in the list page changes, not only the marked one.
      Replace(listPage, "href=\"/dl/", "href=\"/download/");
      break;
    case TemplateChange::PagesDisagree:
      // Even chains get dz_fast and odd ones gaosu_dl: chain 3 gives gaosu_dl, so two neighbouring
      // chains' list pages disagree.
      Replace(listPage, kListItem, chain % 2 == 0 ? "<li class=\"dz_fast\">" : "<li class=\"gaosu_dl\">");
      break;
    case TemplateChange::EarlierMarker:
      // A "back to top" item in the old class, before the mirrors.
      Replace(listPage, "<ul class=\"xzdz\">\r\n",
              "<ul class=\"xzdz\">\r\n<li class=\"xzdz_6\"><a href=\"#top\" title=\"" +
                  demo::Cp936FromUtf8("返回顶部") + "\">top</a></li>\r\n");
      break;
  }
}

}  // namespace lichuan::demo
