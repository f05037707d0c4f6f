#pragma once
// The font of a label whose definition gives a character height.
//
// The Windows program asks CreateFont for a negative height, which Windows
// reads as the character (em) height: the cell height less its internal
// leading. Pango's absolute size is that same em height in pixels. The face
// is what Windows' DEFAULT_CHARSET gives where the ANSI code page is 936, the
// default face for Chinese text; the label's text, laid out by Pango in it,
// is measured against the label's width, and should it not fit on one line
// (the fonts differ between systems) the next face in line is tried.

#include <gtk/gtk.h>

#include <string_view>

namespace lichuan::ui {

// A new font description (free it with pango_font_description_free) of
// `pixelHeight` em pixels, normal weight, in the first face that lays `text`
// out within `width` pixels on `label`'s Pango context; the narrowest if none
// does.
PangoFontDescription* ChooseLabelFont(GtkWidget* label, std::string_view text, int pixelHeight, int width);

}  // namespace lichuan::ui
