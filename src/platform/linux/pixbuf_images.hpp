#pragma once
// Images between the configuration context (RGBA) and GTK (GdkPixbuf).

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

#include "lib/startup/app_context.hpp"

namespace vessamo::linux_host {

// An ImageDecoder for PNG and the other formats gdk-pixbuf reads.
RgbaImage decode_image(std::string_view encoded);

// A new pixbuf holding a copy of the image; the caller owns the reference.
GdkPixbuf* pixbuf_from_rgba(const RgbaImage& image);

}  // namespace vessamo::linux_host
