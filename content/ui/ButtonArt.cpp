// Draws the buttons of interactive mode and writes their overlay and
// material scripts:
//   button_<name>.png   64 x 64 white symbols on a dark round plate
//   button_arrow.png    the compass needle, turned by its material
//   Buttons.material    one material per button state, tinted
//   Buttons.overlay     one overlay per button, sizes in pixels, and the
//                       information balloon "Popup"
//   button_popup.png, button_pointer.png  the balloon's panel and pointer
// Usage: qm_button_art <output folder>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Every texture is kSize square, and WriteOverlay sizes each panel and the needle child from it.
// The drawing functions use fixed coordinates around the centre (32, 32), so they assume 64.
constexpr int kSize = 64;
constexpr double kPi = 3.14159265358979323846;

// Returns false and prints to stderr when cairo cannot write. main then frees the surface and
// exits with 1 at the first failure.
bool Save(cairo_surface_t* surface, const std::string& path) {
  if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// The round plate every button sits on.
void Plate(cairo_t* cr) {
  // A radius of 29 plus half the 2.5 px rim stroke stays inside the 64 px square.
  cairo_arc(cr, 32, 32, 29, 0, 2 * kPi);
  cairo_set_source_rgba(cr, 0.08, 0.12, 0.18, 0.75);
  // The preserved circle path lets the rim be stroked along exactly the filled edge.
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 2.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
  cairo_stroke(cr);
  // Leaves opaque white and a width of 3 as the pen for every symbol drawn after the plate, unless
  // the symbol changes them.
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_set_line_width(cr, 3);
}

void Map(cairo_t* cr) {
  Plate(cr);
  // A folded map.
  cairo_move_to(cr, 16, 20);
  cairo_line_to(cr, 26, 16);
  cairo_line_to(cr, 38, 20);
  cairo_line_to(cr, 48, 16);
  cairo_line_to(cr, 48, 44);
  cairo_line_to(cr, 38, 48);
  cairo_line_to(cr, 26, 44);
  cairo_line_to(cr, 16, 48);
  cairo_close_path(cr);
  // The fold lines are separate subpaths, so one stroke draws them together with the closed
  // outline.
  cairo_move_to(cr, 26, 16);
  cairo_line_to(cr, 26, 44);
  cairo_move_to(cr, 38, 20);
  cairo_line_to(cr, 38, 48);
  cairo_stroke(cr);
}

void Grid(cairo_t* cr) {
  Plate(cr);
  cairo_arc(cr, 32, 32, 17, 0, 2 * kPi);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 2);
  cairo_save(cr);
  // Inside save/restore, the x scale turns the arc into a meridian ellipse about 7.65 px wide in
  // radius. Dividing the centre by 0.45 puts it back at x = 32. The stroke comes after restore, so
  // the pen is not squashed.
  cairo_scale(cr, 0.45, 1.0);
  cairo_arc(cr, 32 / 0.45, 32, 17, 0, 2 * kPi);
  cairo_restore(cr);
  cairo_stroke(cr);
  cairo_move_to(cr, 15, 32);
  cairo_line_to(cr, 49, 32);
  cairo_move_to(cr, 18, 23);
  cairo_line_to(cr, 46, 23);
  cairo_move_to(cr, 18, 41);
  cairo_line_to(cr, 46, 41);
  cairo_stroke(cr);
}

void Compass(cairo_t* cr) {
  Plate(cr);
  cairo_set_line_width(cr, 1.5);
  for (int i = 0; i < 8; ++i) {
    // a = 0 points up, since y grows downward. Even i (the four main directions) start at radius
    // 19 and odd i at 22, so main ticks are 6 px and diagonal ticks 3 px, all ending at radius 25.
    const double a = i * kPi / 4, r0 = i % 2 ? 22 : 19;
    cairo_move_to(cr, 32 + r0 * std::sin(a), 32 - r0 * std::cos(a));
    cairo_line_to(cr, 32 + 25 * std::sin(a), 32 - 25 * std::cos(a));
  }
  cairo_stroke(cr);
}

// The needle, pointing up (north) when not turned.
void Arrow(cairo_t* cr) {
  // Has no plate, so the needle sits on a transparent ground over the compass. The red half tips
  // at y = 10 and the white half at y = 54, sharing the base from 25 to 39 at y = 32.
  cairo_move_to(cr, 32, 10);
  cairo_line_to(cr, 39, 32);
  cairo_line_to(cr, 25, 32);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 0.95, 0.25, 0.2, 1);
  cairo_fill(cr);
  cairo_move_to(cr, 32, 54);
  cairo_line_to(cr, 39, 32);
  cairo_line_to(cr, 25, 32);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_fill(cr);
}

void Lock(cairo_t* cr) {
  Plate(cr);
  cairo_rectangle(cr, 21, 30, 22, 17);
  cairo_fill(cr);
  // With y down, angles pi to 2pi run over the top, from (24.5, 28) to (39.5, 28). The next line
  // extends the right leg and the following two draw the left leg into the body.
  cairo_arc(cr, 32, 28, 7.5, kPi, 2 * kPi);
  cairo_line_to(cr, 39.5, 31);
  cairo_move_to(cr, 24.5, 31);
  cairo_line_to(cr, 24.5, 28);
  cairo_stroke(cr);
}

void DayNight(cairo_t* cr) {
  Plate(cr);
  // Half sun, half moon.
  cairo_arc(cr, 32, 32, 11, 0.5 * kPi, 1.5 * kPi);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_arc(cr, 32, 32, 11, -0.5 * kPi, 0.5 * kPi);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 2);
  for (int i = 0; i < 5; ++i) {
    // a runs 1.5pi to 2.5pi in 45 degree steps, giving five rays from the left over the top to the
    // right, between radii 15 and 20.
    const double a = kPi + i * kPi / 4 + kPi / 2;
    cairo_move_to(cr, 32 + 15 * std::sin(a), 32 - 15 * std::cos(a));
    cairo_line_to(cr, 32 + 20 * std::sin(a), 32 - 20 * std::cos(a));
  }
  cairo_stroke(cr);
}

void Close(cairo_t* cr) {
  Plate(cr);
  // A heavier pen than the plate's 3 px.
  cairo_set_line_width(cr, 4);
  cairo_move_to(cr, 22, 22);
  cairo_line_to(cr, 42, 42);
  cairo_move_to(cr, 42, 22);
  cairo_line_to(cr, 22, 42);
  cairo_stroke(cr);
}

// The information balloon: a light rounded panel (stretched to the text)
// and the pointer below it toward the object, its tip at the left edge.
void PopupPanel(cairo_t* cr) {
  // Corner arcs are centred r + 1 in from each edge, so the panel stops 1 px inside the texture.
  // cairo joins the four arcs with straight sides.
  const double r = 10;
  cairo_new_sub_path(cr);
  cairo_arc(cr, kSize - r - 1, r + 1, r, -kPi / 2, 0);
  cairo_arc(cr, kSize - r - 1, kSize - r - 1, r, 0, kPi / 2);
  cairo_arc(cr, r + 1, kSize - r - 1, r, kPi / 2, kPi);
  cairo_arc(cr, r + 1, r + 1, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
  cairo_fill(cr);
}

void PopupPointer(cairo_t* cr) {
  // A triangle with a wide top edge and its tip at the bottom-left, so it hangs below the panel
  // pointing down toward the object.
  cairo_move_to(cr, 1, 0);
  cairo_line_to(cr, 40, 0);
  cairo_line_to(cr, 1, kSize);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
  cairo_fill(cr);
}

struct Art {
  // Becomes the file name button_<name>.png, which must match a texture in main's buttons list.
  const char* name;
  void (*draw)(cairo_t*);
};

// The tints of the button states.
struct State {
  // Appended to the material name; the normal state appends nothing.
  const char* suffix;
  // Written verbatim after "float4", so it must be four space-separated numbers.
  const char* colour;
};
const State kNormal{"", "0.85 0.9 1 0.85"};
const State kHighlighted{"_highlighted", "1 1 0.6 1"};
const State kDisabled{"_disabled", "0.5 0.5 0.5 0.45"};
const State kToggled{"_toggled", "0.45 0.85 1 1"};
const State kHighlightedToggled{"_highlighted_toggled", "0.75 1 1 1"};

// Each pass draws unlit, without depth testing, writing or culling, and alpha-blended. It
// references Buttons/VP and Buttons/FP, which main writes at the top of the file before any
// material.
void WriteMaterial(std::ofstream& out, const std::string& name, const std::string& texture,
                   const char* colour) {
  out << "material " << name << "\n{\n    technique\n    {\n        pass\n        {\n"
      << "            lighting off\n            depth_check off\n            depth_write off\n"
      << "            cull_hardware none\n            scene_blend alpha_blend\n"
      << "            vertex_program_ref Buttons/VP\n            {\n            }\n"
      << "            fragment_program_ref Buttons/FP\n            {\n"
      << "                param_named colour float4 " << colour << "\n            }\n"
      << "            texture_unit\n            {\n                texture " << texture << "\n"
      << "                tex_address_mode clamp\n                filtering linear linear none\n"
      << "            }\n        }\n    }\n}\n\n";
}

// A non-empty child adds a same-sized panel named Arrow over the button; only the compass passes
// one.
void WriteOverlay(std::ofstream& out, const std::string& name, const std::string& material,
                  const std::string& child = std::string()) {
  out << "overlay " << name << "\n{\n    zorder 500\n    container Panel(" << name
      << "Panel)\n    {\n        metrics_mode pixels\n        left 0\n        top 0\n"
      << "        width " << kSize << "\n        height " << kSize << "\n        material "
      << material << "\n";
  if (!child.empty()) {
    out << "        element Panel(Arrow)\n        {\n            metrics_mode pixels\n"
        << "            left 0\n            top 0\n            width " << kSize
        << "\n            height " << kSize << "\n            material " << child
        << "\n        }\n";
  }
  out << "    }\n}\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qm_button_art <output folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  // Each entry is drawn onto its own fresh transparent surface.
  const std::vector<Art> art = {{"map", Map},   {"grid", Grid},         {"compass", Compass},
                                {"arrow", Arrow}, {"lock", Lock},       {"daynight", DayNight},
                                {"close", Close}, {"popup", PopupPanel},
                                {"pointer", PopupPointer}};
  for (const Art& a : art) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(s);
    // Round caps and joins are set before every draw, since each context is new.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    a.draw(cr);
    // The context is released before saving. The surface is destroyed whether or not the save
    // worked.
    cairo_destroy(cr);
    const bool ok = Save(s, dir + "/button_" + a.name + ".png");
    cairo_surface_destroy(s);
    if (!ok) return 1;
  }

  std::ofstream material(dir + "/Buttons.material");
  material << "// The buttons of interactive mode: a texture tinted by \"colour\".\n\n"
           << "vertex_program Buttons/VP glsl\n{\n    source Buttons.vert\n    default_params\n"
           << "    {\n        param_named_auto worldViewProj worldviewproj_matrix\n"
           << "        param_named_auto textureMatrix texture_matrix 0\n    }\n}\n\n"
           << "fragment_program Buttons/FP glsl\n{\n    source Buttons.frag\n    default_params\n"
           << "    {\n        param_named colour float4 1 1 1 1\n"
           << "        param_named symbol int 0\n    }\n}\n\n";
  // The states list decides which materials exist. For example, Grid yields Buttons/Grid,
  // Buttons/Grid_highlighted and Buttons/Grid_disabled.
  struct Button {
    const char* material;
    const char* texture;
    std::vector<State> states;
  };
  const std::vector<Button> buttons = {
      {"Buttons/Map", "button_map.png", {kNormal, kHighlighted, kToggled, kHighlightedToggled}},
      {"Buttons/Grid", "button_grid.png", {kNormal, kHighlighted, kDisabled}},
      {"Buttons/Compass", "button_compass.png", {kNormal, kHighlighted, kDisabled}},
      {"Buttons/CompassArrow", "button_arrow.png", {kNormal}},
      {"Buttons/Lock", "button_lock.png", {kNormal, kHighlighted, kToggled, kHighlightedToggled}},
      {"Buttons/DayNight", "button_daynight.png",
       {kNormal, kHighlighted, kDisabled, kToggled, kHighlightedToggled}},
      {"Buttons/Close", "button_close.png", {kNormal, kHighlighted}},
      {"Popup/Panel", "button_popup.png", {State{"", "1 1 1 1"}}},
      {"Popup/Pointer", "button_pointer.png", {State{"", "1 1 1 1"}}}};
  // One material per button and state, so DayNight alone writes five.
  for (const Button& b : buttons) {
    for (const State& state : b.states) {
      WriteMaterial(material, std::string(b.material) + state.suffix, b.texture, state.colour);
    }
  }
  material.close();

  std::ofstream overlay(dir + "/Buttons.overlay");
  overlay << "// The buttons of interactive mode; the viewer places and scales them.\n\n";
  WriteOverlay(overlay, "Map", "Buttons/Map");
  WriteOverlay(overlay, "Grid", "Buttons/Grid");
  // The needle material is layered over the compass plate in the same 64 px panel.
  WriteOverlay(overlay, "Compass", "Buttons/Compass", "Buttons/CompassArrow");
  WriteOverlay(overlay, "Lock", "Buttons/Lock");
  WriteOverlay(overlay, "DayNight", "Buttons/DayNight");
  WriteOverlay(overlay, "InteractiveClose", "Buttons/Close");
  // The balloon: the viewer sizes the panel to its text and sets the
  // pointer below it.
  overlay << "overlay Popup\n{\n    zorder 490\n    container Panel(popup)\n    {\n"
          << "        metrics_mode pixels\n        left 0\n        top 0\n        width 200\n"
          << "        height 60\n        material Popup/Panel\n"
          << "        element Panel(pointer)\n        {\n            metrics_mode pixels\n"
          << "            left 0\n            top 59\n            width 20\n            height 24\n"
          << "            material Popup/Pointer\n        }\n    }\n}\n";
  // The Popup just written uses zorder 490, under the buttons' 500. Its pointer starts at top 59
  // of the 60 px panel, overlapping it by one pixel.
  overlay.close();
  // Returns 1 if opening, writing or closing either script set the stream's fail state.
  return material && overlay ? 0 : 1;
}
