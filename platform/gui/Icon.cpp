/*
 * Keeps one table of named icons for the whole program and turns their pixels into drawable
 * bitmaps. Registration filters and sorts the images and files them under a numeric handle; later
 * calls go from name to handle, then from handle to images. Picking an image by size relies on the
 * widest-first order that registration sets up.
 */
#include "platform/gui/Icon.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace gui {

namespace {

struct IconStore {
  std::map<std::string, IconHandle> byName;  // upper-case names
  std::map<IconHandle, std::vector<IconImage>> images;
  IconHandle next = 1;
};

// The function-local static is built on first use, so registrations run by static initialisers in
// other source files find it ready whatever their order.
IconStore& Store() {
  static IconStore store;
  return store;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

Bitmap ToBitmap(const IconImage& image) {
  Bitmap b(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t p = image.argb[static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                                   static_cast<size_t>(x)];
      std::uint32_t a = p >> 24;
      // Adding 127 rounds to the nearest value instead of down: colour 1 at alpha 128 gives (128 +
      // 127) / 255 = 1, where plain division would give 0.
      auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      b.SetPixel(x, y,
                 (a << 24) | (premultiply((p >> 16) & 0xFF) << 16) |
                     (premultiply((p >> 8) & 0xFF) << 8) | premultiply(p & 0xFF));
    }
  }
  return b;
}

}  // namespace

void RegisterIconResource(std::string_view name, std::vector<IconImage> images) {
  // This filter lets ToBitmap index the pixels without bounds checks. The sign tests come first,
  // so the casts see positive sizes.
  images.erase(std::remove_if(images.begin(), images.end(),
                              [](const IconImage& i) {
                                return i.width <= 0 || i.height <= 0 ||
                                       i.argb.size() != static_cast<size_t>(i.width) *
                                                            static_cast<size_t>(i.height);
                              }),
               images.end());
  std::sort(images.begin(), images.end(),
            [](const IconImage& a, const IconImage& b) { return a.width > b.width; });
  IconStore& store = Store();
  std::string key = Upper(name);
  auto it = store.byName.find(key);
  // A name registered again keeps its handle, so handles already given out show the new images.
  // Handles start at 1, which leaves 0 to mean no icon.
  IconHandle h = it != store.byName.end() ? it->second : store.next++;
  store.byName[key] = h;
  store.images[h] = std::move(images);
}

IconHandle LoadIcon(std::string_view name) {
  IconStore& store = Store();
  auto it = store.byName.find(Upper(name));
  // A name whose images were all dropped stays in the table but loads as 0.
  if (it == store.byName.end() || store.images[it->second].empty()) return 0;
  return it->second;
}

Bitmap IconBitmap(IconHandle icon, int size) {
  auto it = Store().images.find(icon);
  if (it == Store().images.end() || it->second.empty() || size <= 0) return {};
  const auto& images = it->second;  // largest first
  const IconImage* best = &images.front();
  // Widths fall along the list, so the last one that passes is the smallest fit. With widths 48,
  // 32 and 16, size 20 ends at 32; size 64 matches none and keeps 48.
  for (const auto& image : images) {
    if (image.width >= size) best = &image;
  }
  return ToBitmap(*best);
}

std::vector<Bitmap> IconBitmaps(IconHandle icon) {
  std::vector<Bitmap> out;
  auto it = Store().images.find(icon);
  if (it == Store().images.end()) return out;
  for (const auto& image : it->second) out.push_back(ToBitmap(image));
  return out;
}

}  // namespace gui
