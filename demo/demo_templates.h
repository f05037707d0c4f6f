#pragma once
// The demo site after its templates changed: the same links (unless the
// change is to the links themselves) in pages whose text around them is
// different, as a real site's pages are the morning after a redesign.

#include <optional>
#include <string_view>

#include "text/text_operations.h"

namespace lichuan::demo {

enum class TemplateChange {
  ClassRenamed,    // hop 2: the list item's class is renamed
  Whitespace,      // hop 3: spaces inside the script call, LF line ends
  AttributeAdded,  // hop 1: an attribute before the link's href
  ImageHost,       // hop 1: the image server's host in the end marker changed
  LinksChanged,    // hop 2: the class renamed and the links themselves changed
  PagesDisagree,   // hop 2: the class renamed two ways, on alternate chains
  EarlierMarker,   // hop 2: the old start marker now also occurs earlier, before no link
};

// The change named `name` (class, whitespace, attribute, image-host, links,
// disagree, earlier), or nullopt.
std::optional<TemplateChange> ParseTemplateChange(std::string_view name);

// The pages of hops 1 to 3 of the chain numbered `chain` (from 0), changed.
void ChangeTemplate(TemplateChange change, size_t chain, Text& softwarePage, Text& listPage,
                    Text& scriptPage);

}  // namespace lichuan::demo
