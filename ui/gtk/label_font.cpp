#include "ui/gtk/label_font.h"

#include <array>
#include <string>

namespace lichuan::ui {
namespace {

// The family fontconfig gives first for Chinese text under a generic name:
// the face that also draws the label's Latin letters, as the Windows default
// face for the Chinese character set draws its own.
std::string ChineseFace(PangoContext* context, const char* generic) {
  PangoContext* chinese = pango_font_map_create_context(pango_context_get_font_map(context));
  pango_context_set_language(chinese, pango_language_from_string("zh-cn"));
  PangoFontDescription* wanted = pango_font_description_from_string(generic);
  std::string family;
  if (PangoFont* font = pango_context_load_font(chinese, wanted)) {
    PangoFontDescription* found = pango_font_describe(font);
    if (const char* name = pango_font_description_get_family(found)) family = name;
    pango_font_description_free(found);
    g_object_unref(font);
  }
  pango_font_description_free(wanted);
  g_object_unref(chinese);
  return family.empty() ? generic : family;
}

// The logical width in pixels of `text` on one line in `font`.
int MeasureTextWidth(PangoContext* context, std::string_view text, const PangoFontDescription* font) {
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  int width = 0;
  pango_layout_get_pixel_size(layout, &width, nullptr);
  g_object_unref(layout);
  return width;
}

}  // namespace

PangoFontDescription* ChooseLabelFont(GtkWidget* label, std::string_view text, int pixelHeight, int width) {
  PangoContext* context = gtk_widget_get_pango_context(label);
  // The Chinese default face first; then the desktop's own face; then the
  // Chinese monospace face.
  const PangoFontDescription* desktop = pango_context_get_font_description(context);
  const char* desktopFamily = desktop != nullptr ? pango_font_description_get_family(desktop) : nullptr;
  const std::array<std::string, 3> faces{ChineseFace(context, "sans-serif"),
                                         desktopFamily != nullptr ? desktopFamily : "sans-serif",
                                         ChineseFace(context, "monospace")};
  PangoFontDescription* narrowest = nullptr;
  int narrowestWidth = 0;
  for (const std::string& face : faces) {
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, face.c_str());
    pango_font_description_set_weight(font, PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, pixelHeight * PANGO_SCALE);
    const int measured = MeasureTextWidth(context, text, font);
    if (measured <= width) {
      if (narrowest != nullptr) pango_font_description_free(narrowest);
      return font;
    }
    if (narrowest == nullptr || measured < narrowestWidth) {
      if (narrowest != nullptr) pango_font_description_free(narrowest);
      narrowest = font;
      narrowestWidth = measured;
    } else {
      pango_font_description_free(font);
    }
  }
  return narrowest;
}

}  // namespace lichuan::ui
