/*
 * Decodes an image held in memory into RGBA pixels, in a straight line from stream to decoder,
 * first frame, format converter and pixel buffer. Any failed step ends in an exception. The COM
 * references release themselves on both ways out, and COM is shut down after the last of them.
 */
#include "platform/windows/wic_images.hpp"

#include <objbase.h>
#include <shlwapi.h>
#include <wincodec.h>
#include <windows.h>

#include <stdexcept>
#include <string>

namespace vessamo::windows_host {
namespace {

// Owns one reference and cannot be copied. out() does not release an earlier pointer, so each
// object is filled once.
template <typename Interface>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (pointer_) pointer_->Release();
  }
  Interface** out() { return &pointer_; }
  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }

 private:
  Interface* pointer_ = nullptr;
};

// `step` completes the message, as in "reading the image failed".
void check(HRESULT result, const char* step) {
  if (FAILED(result)) {
    throw std::runtime_error(std::string("cannot decode the icon: ") + step + " failed (0x" +
                             std::to_string(static_cast<unsigned long>(result)) + ")");
  }
}

// COM for this thread only while decoding: the context thread has no apartment of its own.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    // S_FALSE, for a thread already initialised, counts as success and needs its CoUninitialize
    // too. A failed call, as for a thread in another kind of apartment, must not be balanced.
    if (SUCCEEDED(result_)) CoUninitialize();
  }

 private:
  HRESULT result_;
};

}  // namespace

RgbaImage decode_image(std::string_view encoded) {
  // Declared first so that it is destroyed last: the references below must be released while COM
  // is still up.
  ComScope com;
  ComRef<IWICImagingFactory> factory;
  check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out())),
        "creating the imaging factory");
  ComRef<IStream> stream;
  *stream.out() = SHCreateMemStream(reinterpret_cast<const BYTE*>(encoded.data()),
                                    static_cast<UINT>(encoded.size()));
  // This call returns a pointer and no HRESULT, so check() cannot serve.
  if (!stream.get()) throw std::runtime_error("cannot decode the icon: no memory stream");
  ComRef<IWICBitmapDecoder> decoder;
  check(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                         decoder.out()),
        "reading the image");
  ComRef<IWICBitmapFrameDecode> frame;
  check(decoder->GetFrame(0, frame.out()), "reading the first frame");
  ComRef<IWICFormatConverter> converter;
  check(factory->CreateFormatConverter(converter.out()), "creating the converter");
  // Straight (not premultiplied) RGBA, as the rest of the host keeps its images.
  check(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                              nullptr, 0.0, WICBitmapPaletteTypeCustom),
        "converting to RGBA");
  UINT width = 0;
  UINT height = 0;
  check(converter->GetSize(&width, &height), "reading the size");
  RgbaImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  // Four bytes a pixel, multiplied as size_t from the start. A 32 × 32 icon takes 4096 bytes, in
  // rows of 128.
  image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  // The null rectangle means the whole image; rows follow each other without padding.
  check(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.pixels.size()),
                              image.pixels.data()),
        "copying the pixels");
  return image;
}

}  // namespace vessamo::windows_host
