#include "platform/linux/pixbuf_images.hpp"

#include <gio/gio.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace vessamo::linux_host {

RgbaImage decode_image(std::string_view encoded) {
  GInputStream* stream =
      g_memory_input_stream_new_from_data(encoded.data(), static_cast<gssize>(encoded.size()), nullptr);
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_stream(stream, nullptr, &error);
  g_object_unref(stream);
  if (!loaded) {
    const std::string message = error ? error->message : "unknown image format";
    g_clear_error(&error);
    throw std::runtime_error("cannot decode an icon: " + message);
  }
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(loaded) ? GDK_PIXBUF(g_object_ref(loaded))
                                                    : gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4) {
    if (rgba) g_object_unref(rgba);
    throw std::runtime_error("cannot decode an icon: not 8-bit RGBA");
  }
  RgbaImage image;
  image.width = gdk_pixbuf_get_width(rgba);
  image.height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  image.pixels.resize(row * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(image.pixels.data() + row * y, pixels + static_cast<std::size_t>(stride) * y, row);
  }
  g_object_unref(rgba);
  return image;
}

GdkPixbuf* pixbuf_from_rgba(const RgbaImage& image) {
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                image.height, image.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace vessamo::linux_host
