// Draws the screensaver module's preview picture: the globe seen from space
// over Africa and Europe, lit from the upper left, with the atmosphere's rim
// and a few stars, as a 152 x 112 baseline JPEG; and the dialogs' icon, the
// globe alone on a transparent square of 64 x 64 pixels (PNG).
// Usage: qm_preview_picture <equirectangular day map> <output.jpg> <icon.png>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int kWidth = 152;
constexpr int kHeight = 112;
constexpr int kSuper = 4;  // samples per pixel side

struct Rgb {
  double r = 0, g = 0, b = 0;
};

Rgb Sample(const GdkPixbuf* map, double lat, double lon) {
  const int w = gdk_pixbuf_get_width(map), h = gdk_pixbuf_get_height(map);
  const int stride = gdk_pixbuf_get_rowstride(map), n = gdk_pixbuf_get_n_channels(map);
  const guchar* px = gdk_pixbuf_read_pixels(map);
  double u = (lon + M_PI) / (2 * M_PI), v = (M_PI / 2 - lat) / M_PI;
  int x = std::clamp(static_cast<int>(u * w), 0, w - 1);
  int y = std::clamp(static_cast<int>(v * h), 0, h - 1);
  const guchar* p = px + y * stride + x * n;
  return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
}

// The globe of the given radius in the middle of a picture; around it the
// atmosphere's glow on black space, or full transparency.
GdkPixbuf* Render(const GdkPixbuf* map, int width, int height, double radius, bool transparent) {
  GdkPixbuf* out = gdk_pixbuf_new(GDK_COLORSPACE_RGB, transparent, 8, width, height);
  const int channels = transparent ? 4 : 3;
  const int stride = gdk_pixbuf_get_rowstride(out);
  guchar* pixels = gdk_pixbuf_get_pixels(out);
  const double cx = width * 0.5, cy = height * 0.5;
  const double centreLon = 12 * M_PI / 180, centreLat = 18 * M_PI / 180;
  const double light[3] = {-0.55, 0.45, 0.70};  // towards the viewer, upper left
  const double lightLen = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);

  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      Rgb sum;
      double cover = 0;
      for (int sy = 0; sy < kSuper; ++sy) {
        for (int sx = 0; sx < kSuper; ++sx) {
          double x = (px + (sx + 0.5) / kSuper - cx) / radius;
          double y = (cy - (py + (sy + 0.5) / kSuper)) / radius;
          double d2 = x * x + y * y;
          Rgb c;
          if (d2 <= 1.0) {
            double z = std::sqrt(1.0 - d2);
            // Turn the view point onto the chosen centre.
            double y1 = y * std::cos(centreLat) + z * std::sin(centreLat);
            double z1 = -y * std::sin(centreLat) + z * std::cos(centreLat);
            double lat = std::asin(std::clamp(y1, -1.0, 1.0));
            double lon = std::atan2(x, z1) + centreLon;
            if (lon > M_PI) lon -= 2 * M_PI;
            if (lon < -M_PI) lon += 2 * M_PI;
            Rgb t = Sample(map, lat, lon);
            double lit = (x * light[0] + y * light[1] + z * light[2]) / lightLen;
            double shade = 0.12 + 0.95 * std::max(0.0, lit);
            double rim = std::pow(1.0 - z, 3.0) * 0.6;
            c = {t.r * shade + 0.25 * rim, t.g * shade + 0.45 * rim, t.b * shade + 0.9 * rim};
            cover += 1;
          } else if (!transparent) {
            double r = std::sqrt(d2);
            double glow = std::max(0.0, 1.0 - (r - 1.0) / 0.10);
            glow = glow * glow * 0.8;
            c = {0.01 + 0.20 * glow, 0.02 + 0.40 * glow, 0.06 + 0.90 * glow};
          }
          sum.r += c.r;
          sum.g += c.g;
          sum.b += c.b;
        }
      }
      const double samples = kSuper * kSuper;
      // Transparent pictures keep the globe's own colour at its edge.
      const double k = transparent ? (cover > 0 ? 1.0 / cover : 0.0) : 1.0 / samples;
      guchar* p = pixels + py * stride + px * channels;
      p[0] = static_cast<guchar>(std::clamp(sum.r * k, 0.0, 1.0) * 255 + 0.5);
      p[1] = static_cast<guchar>(std::clamp(sum.g * k, 0.0, 1.0) * 255 + 0.5);
      p[2] = static_cast<guchar>(std::clamp(sum.b * k, 0.0, 1.0) * 255 + 0.5);
      if (transparent) p[3] = static_cast<guchar>(cover / samples * 255 + 0.5);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <day map> <output.jpg> <icon.png>\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* map = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!map) {
    std::fprintf(stderr, "cannot read %s: %s\n", argv[1], error ? error->message : "?");
    return 1;
  }
  GdkPixbuf* out = Render(map, kWidth, kHeight, kHeight * 0.40, false);
  const int stride = gdk_pixbuf_get_rowstride(out);
  guchar* pixels = gdk_pixbuf_get_pixels(out);
  // A few fixed stars away from the globe.
  const int stars[][2] = {{8, 9}, {23, 95}, {140, 14}, {131, 88}, {12, 60}, {145, 52}, {118, 104}};
  for (const auto& s : stars) {
    guchar* p = pixels + s[1] * stride + s[0] * 3;
    p[0] = p[1] = p[2] = 220;
  }
  if (!gdk_pixbuf_save(out, argv[2], "jpeg", &error, "quality", "90", nullptr)) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[2], error ? error->message : "?");
    return 1;
  }
  g_object_unref(out);
  GdkPixbuf* icon = Render(map, 64, 64, 31, true);
  if (!gdk_pixbuf_save(icon, argv[3], "png", &error, nullptr)) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[3], error ? error->message : "?");
    return 1;
  }
  g_object_unref(icon);
  g_object_unref(map);
  return 0;
}
