#include "ui/gtk/controls.h"

#include <cmath>
#include <string>

#include "ui/gtk/label_font.h"

namespace lichuan::ui {
namespace {

void ApplyCss(GtkWidget* widget, const std::string& css) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// Whether black reads better than white on this colour: its relative
// luminance, as the accessibility guidelines define it, lies above the point
// where the two contrasts are equal.
bool IsLight(const GdkRGBA& colour) {
  const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const double luminance =
      0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
  return (luminance + 0.05) * (luminance + 0.05) > 1.05 * 0.05;
}

// Labels are drawn on the window's colour, the theme's counterpart of the
// Windows button face: black on a light one, as on the standard Windows
// face, whatever the theme's text colour; on a dark one, where black would
// hardly show, the theme's text colour.
const char* LabelTextColour(GtkWidget* label) {
  GdkRGBA window;
  if (gtk_style_context_lookup_color(gtk_widget_get_style_context(label), "theme_bg_color", &window) &&
      !IsLight(window))
    return "@theme_fg_color";
  return "#000000";
}

// 标签1 paints its own background in the window's colour; 透明标签1 has none
// and shows the window's through.
GtkWidget* CreateLabel(const ControlDefinition& control) {
  GtkWidget* label = gtk_label_new(std::string(control.text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  const std::string colour = std::string("color: ") + LabelTextColour(label) + ";";
  if (control.kind == ControlKind::Label) {
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
    ApplyCss(label, "label { " + colour + " background-color: @theme_bg_color; background-image: none; }");
  } else {
    gtk_label_set_yalign(GTK_LABEL(label), 0.5f);
    ApplyCss(label, "label { " + colour + " }");
  }
  if (control.fontHeight > 0) {
    PangoFontDescription* font = ChooseLabelFont(label, control.text, control.fontHeight, control.width);
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_font_desc_new(font));
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    pango_attr_list_unref(attributes);
    pango_font_description_free(font);
  }
  return label;
}

GtkWidget* CreateEdit(const ControlDefinition& control) {
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), std::string(control.text).c_str());
  gtk_entry_set_alignment(GTK_ENTRY(entry), 0.5f);
  gtk_entry_set_activates_default(GTK_ENTRY(entry), FALSE);
  // The theme's minimum height is taller than the 24-pixel row the window
  // definition gives an edit box.
  ApplyCss(entry, "entry { min-height: 0; padding-top: 0; padding-bottom: 0; }");
  return entry;
}

GtkWidget* CreateButton(const ControlDefinition& control) {
  GtkWidget* button = gtk_button_new_with_label(std::string(control.text).c_str());
  gtk_widget_set_can_default(button, FALSE);
  ApplyCss(button, "button { min-height: 0; padding-top: 0; padding-bottom: 0; }");
  return button;
}

}  // namespace

GtkWidget* CreateControl(const ControlDefinition& control) {
  GtkWidget* widget = nullptr;
  switch (control.kind) {
    case ControlKind::TransparentLabel:
    case ControlKind::Label: widget = CreateLabel(control); break;
    case ControlKind::Edit: widget = CreateEdit(control); break;
    case ControlKind::Button: widget = CreateButton(control); break;
  }
  gtk_widget_set_name(widget, std::string(control.name).c_str());
  gtk_widget_set_size_request(widget, control.width, control.height);
  gtk_widget_set_can_focus(widget, control.tabStop);
  const bool isLabel = control.kind == ControlKind::Label || control.kind == ControlKind::TransparentLabel;
  if (control.fontHeight > 0 && !isLabel) {
    // CSS pixel sizes are Pango absolute sizes: the em height, as on Windows.
    ApplyCss(widget, "* { font-size: " + std::to_string(control.fontHeight) + "px; font-weight: 400; }");
  }
  if (!control.visible) gtk_widget_set_no_show_all(widget, TRUE);
  return widget;
}

void PaintClientArea(GtkWidget* client) {
  ApplyCss(client, "layout { background-color: @theme_bg_color; background-image: none; }");
}

}  // namespace lichuan::ui
