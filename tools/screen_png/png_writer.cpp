#include "tools/screen_png/png_writer.h"

#include <png.h>

#include <stdexcept>

namespace kavro::tools::png {

void WritePng(const std::string& path, const IndexedImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
    throw std::invalid_argument("WritePng: pixel buffer does not match the size");
  }
  // libpng's simplified interface: it handles its own errors (no setjmp here)
  // and, for a colour map of 16 entries, writes 4 bits per pixel.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB_COLORMAP;
  png.colormap_entries = static_cast<png_uint_32>(image.palette.size());
  static_assert(sizeof(Rgb) == 3, "the colour map is passed as packed RGB triples");
  if (png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), image.width, image.palette.data()) == 0) {
    const std::string why = png.message;
    png_image_free(&png);
    throw std::runtime_error("cannot write " + path + ": " + why);
  }
}

}  // namespace kavro::tools::png
