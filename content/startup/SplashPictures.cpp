// Draws the splash pictures of "StartupResources.dat":
//   SplashScreen.png            the globe with the product's name
//   SplashScreen_help_<lang>.png  the keys of the screensaver, one picture
//                               per language of the language table
// Usage: qm_splash_pictures <Languages.xml> <output folder>
#include <cairo.h>
#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Reads the screensaver strings from a language XML file and draws the splash pictures with cairo,
// writing them as PNG files. main loads the XML with pugixml and gathers the strings of the
// Screensaver text block into a map keyed by Var tag, then by language. It then calls DrawSplash
// once and DrawHelp once for each of a fixed set of languages. Both drawing functions follow the
// same order: create an ARGB surface, clear it to transparent, draw, destroy the context, save
// through Save, and destroy the surface. The first failed write stops the program with exit code
// 1.
const char kFont[] = "DejaVu Sans";

// Returns false and reports on stderr if cairo cannot write the PNG; the caller still owns the
// surface and destroys it.
bool Save(cairo_surface_t* surface, const std::string& path) {
  if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Centres the glyphs' ink rather than their origin. Subtracting x_bearing removes the space before
// the first glyph. For example, width 200, x_bearing 3 and cx 500 start the text at x 297; y is
// the baseline.
void CentredText(cairo_t* cr, const std::string& text, double cx, double y) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, y);
  cairo_show_text(cr, text.c_str());
}

// The globe: a shaded ocean sphere with a few land masses, meridians and
// parallels, and the atmosphere's rim; the product's name beneath.
bool DrawSplash(const std::string& path) {
  const int W = 1000, H = 420;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t* cr = cairo_create(s);
  // The SOURCE operator writes the transparent colour outright, where OVER with alpha 0 would
  // leave the pixels as they are. OVER is restored so that later drawing blends.
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  // The top of the atmosphere lies at 165 - 1.18 * 135 ≈ 5.7, inside the picture. Its bottom lies
  // at about 324.3, above the text baselines at 365 and 405.
  const double cx = W / 2.0, cy = 165, r = 135;
  // Atmosphere.
  cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, r * 0.95, cx, cy, r * 1.18);
  cairo_pattern_add_color_stop_rgba(glow, 0, 0.35, 0.65, 1.0, 0.8);
  cairo_pattern_add_color_stop_rgba(glow, 1, 0.1, 0.3, 0.8, 0.0);
  // The whole 1.18 r disc is filled; the ocean drawn next covers it inside r, so only the ring
  // outside the globe shows.
  cairo_set_source(cr, glow);
  cairo_arc(cr, cx, cy, r * 1.18, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(glow);
  // Ocean, lit from the upper left.
  cairo_pattern_t* sea = cairo_pattern_create_radial(cx - r * 0.4, cy - r * 0.4, r * 0.1, cx, cy, r);
  cairo_pattern_add_color_stop_rgb(sea, 0, 0.25, 0.55, 0.95);
  cairo_pattern_add_color_stop_rgb(sea, 1, 0.02, 0.12, 0.38);
  cairo_set_source(cr, sea);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  // fill_preserve keeps the circle as the current path so cairo_clip can use it. Land and grid
  // stay inside the globe until cairo_reset_clip.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(sea);
  cairo_clip(cr);
  // Land: a few soft blobs.
  const double land[][3] = {{-48, -40, 56}, {-16, 8, 44}, {48, -64, 36}, {64, 32, 48},
                            {-76, 56, 28},  {16, 88, 24}};
  for (const auto& l : land) {
    // The path is built under the 0.7 vertical scale, so a blob of radius 56 becomes an ellipse 56
    // across and 39.2 high. The path keeps that shape after restore, and the fill uses the
    // unscaled colour state.
    cairo_save(cr);
    cairo_translate(cr, cx + l[0], cy + l[1]);
    cairo_scale(cr, 1.0, 0.7);
    cairo_arc(cr, 0, 0, l[2], 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 0.2, 0.55, 0.22, 0.85);
    cairo_fill(cr);
  }
  // Grid.
  cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
  cairo_set_line_width(cr, 1.2);
  // Steps of 30 degrees. Meridians are ellipses with horizontal radius r cos(30° i): 135, about
  // 116.9 and 67.5. Parallels sit at y = cy + r sin(30° i) with half-width r cos(30° i), so each
  // chord ends on the outline; for i = 1 that is y 232.5 and half-width about 116.9.
  for (int i = -2; i <= 2; ++i) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, std::cos(i * M_PI / 6) + 1e-3, 1.0);
    cairo_arc(cr, 0, 0, r, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_stroke(cr);
    const double y = cy + r * std::sin(i * M_PI / 6);
    const double half = r * std::cos(i * M_PI / 6);
    cairo_move_to(cr, cx - half, y);
    cairo_line_to(cr, cx + half, y);
    cairo_stroke(cr);
  }
  cairo_reset_clip(cr);

  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 48);
  cairo_set_source_rgb(cr, 1, 1, 1);
  CentredText(cr, "Quillmere 3D", cx, 365);
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 24);
  cairo_set_source_rgb(cr, 0.75, 0.85, 1.0);
  CentredText(cr, "Screensaver by Halvenor", cx, 405);

  cairo_destroy(cr);
  bool ok = Save(s, path);
  cairo_surface_destroy(s);
  return ok;
}

// The keys of the screensaver in one language.
bool DrawHelp(const std::string& path, const std::vector<std::pair<std::string, std::string>>& lines) {
  const int W = 1000, H = 150;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // The font size stays in force across the select_font_face calls below.
  cairo_set_font_size(cr, 30);
  double y = 40;
  for (const auto& [key, text] : lines) {
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_text_extents_t e;
    // The key's extents are measured after the bold face is selected, so the right alignment
    // matches what is drawn. Keys end at x 330 and the descriptions start at 350.
    cairo_text_extents(cr, key.c_str(), &e);
    cairo_move_to(cr, 330 - e.x_advance, y);
    cairo_show_text(cr, key.c_str());
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
    cairo_move_to(cr, 350, y);
    cairo_show_text(cr, text.c_str());
    // Baselines fall at 40, 85 and 130, so a 150 px picture holds three lines; a fourth at 175
    // would fall below it.
    y += 45;
  }
  cairo_destroy(cr);
  bool ok = Save(s, path);
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 is for wrong usage; read and write failures give 1.
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <Languages.xml> <output folder>\n", argv[0]);
    return 2;
  }
  pugi::xml_document doc;
  if (!doc.load_file(argv[1])) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  // Tag -> language -> text, from the viewer's text block.
  std::map<std::string, std::map<std::string, std::string>> texts;
  // Every String child of every matching Var adds one entry. A later entry with the same tag and
  // language overwrites an earlier one, and a missing attribute yields an empty string.
  for (pugi::xpath_node var : doc.select_nodes("//TextBlock[@Tag='Screensaver']/Var")) {
    for (pugi::xml_node str : var.node().children("String")) {
      texts[var.node().attribute("Tag").value()][str.attribute("Lang").value()] =
          str.attribute("Text").value();
    }
  }
  const std::string out = argv[2];
  if (!DrawSplash(out + "/SplashScreen.png")) return 1;
  for (const char* lang : {"en", "de", "fr", "ru"}) {
    // Falls back to the tag itself when either the tag or the language is missing. The M and S
    // tags include their leading dash, so their fallback already carries it; the Enter line adds
    // the dash outside the lookup.
    auto text = [&](const std::string& tag) {
      auto it = texts.find(tag);
      if (it == texts.end()) return tag;
      auto t = it->second.find(lang);
      return t == it->second.end() ? tag : t->second;
    };
    std::vector<std::pair<std::string, std::string>> lines = {
        {"Enter", "- " + text("Interactive mode")},
        {"M", text("- Mute")},
        {"S", text("- Open settings")},
    };
    // The first failed picture ends the run, so later languages are not drawn.
    if (!DrawHelp(out + "/SplashScreen_help_" + lang + ".png", lines)) return 1;
  }
  return 0;
}
