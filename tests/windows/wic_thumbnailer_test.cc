// The WIC thumbnail maker: pictures of each kind, made here with WIC's own
// encoders (and two committed JPEGs with an EXIF orientation, one cut
// short), give the files and sizes the libvips maker gives on Linux.

#include "thumbnails/wic_thumbnailer.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/thumbnailer.h"
#include "tests/core/thumbnail_size_cases.h"
#include "tests/windows/windows_test_support.h"
#include "thumbnails/system_thumbnailer.h"

namespace sylvadex {
namespace {

using testing::AllEntries;
using testing::Long;
using testing::ReadWhole;
using testing::Wide;
using testing::WindowsTempFolder;

// Releases a COM object when it goes.
template <typename T>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T* operator->() const { return pointer_; }
  T* get() const { return pointer_; }
  T** put() { return &pointer_; }

 private:
  T* pointer_ = nullptr;
};

// The test's own way to WIC, apart from the maker's.
class Wic {
 public:
  Wic() {
    joined_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    EXPECT_HRESULT_SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                                                CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory_)));
  }
  ~Wic() {
    if (factory_ != nullptr) factory_->Release();
    if (joined_) ::CoUninitialize();
  }
  Wic(const Wic&) = delete;
  Wic& operator=(const Wic&) = delete;
  IWICImagingFactory* operator->() const { return factory_; }

 private:
  bool joined_ = false;
  IWICImagingFactory* factory_ = nullptr;
};

struct Pixel {
  BYTE blue, green, red, alpha;
};

// What a thumbnail file holds: its kind, size and pixels (BGRA).
struct ReadBack {
  GUID container{};
  UINT width = 0;
  UINT height = 0;
  std::vector<Pixel> pixels;
  Pixel At(UINT x, UINT y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

class WicThumbnailerTest : public ::testing::Test {
 protected:
  // A picture of `width` x `height` in `container`: a red band across the top
  // eighth, white below; with `transparent`, its left half shows through.
  std::string Picture(const std::string& name, const GUID& container, UINT width, UINT height,
                      bool transparent = false) {
    std::vector<Pixel> pixels(static_cast<std::size_t>(width) * height);
    for (UINT y = 0; y < height; ++y) {
      for (UINT x = 0; x < width; ++x) {
        Pixel& pixel = pixels[static_cast<std::size_t>(y) * width + x];
        pixel = y < height / 8 ? Pixel{0, 0, 255, 255} : Pixel{255, 255, 255, 255};
        if (transparent && x < width / 2) pixel.alpha = 0;
      }
    }
    Com<IWICBitmap> bitmap;
    EXPECT_HRESULT_SUCCEEDED(
        wic_->CreateBitmapFromMemory(width, height, GUID_WICPixelFormat32bppBGRA, width * 4,
                                     static_cast<UINT>(pixels.size() * 4),
                                     reinterpret_cast<BYTE*>(pixels.data()), bitmap.put()));
    const std::string path = temp_.path() + "\\" + name;
    Com<IWICStream> stream;
    EXPECT_HRESULT_SUCCEEDED(wic_->CreateStream(stream.put()));
    EXPECT_HRESULT_SUCCEEDED(stream->InitializeFromFilename(Wide(path).c_str(), GENERIC_WRITE));
    Com<IWICBitmapEncoder> encoder;
    EXPECT_HRESULT_SUCCEEDED(wic_->CreateEncoder(container, nullptr, encoder.put()));
    EXPECT_HRESULT_SUCCEEDED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache));
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    EXPECT_HRESULT_SUCCEEDED(encoder->CreateNewFrame(frame.put(), options.put()));
    EXPECT_HRESULT_SUCCEEDED(frame->Initialize(options.get()));
    EXPECT_HRESULT_SUCCEEDED(frame->SetSize(width, height));
    WICPixelFormatGUID format =
        transparent ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
    const bool indexed = IsEqualGUID(container, GUID_ContainerFormatGif);
    if (indexed) format = GUID_WICPixelFormat8bppIndexed;
    EXPECT_HRESULT_SUCCEEDED(frame->SetPixelFormat(&format));
    Com<IWICPalette> palette;
    if (indexed) {
      EXPECT_HRESULT_SUCCEEDED(wic_->CreatePalette(palette.put()));
      EXPECT_HRESULT_SUCCEEDED(
          palette->InitializePredefined(WICBitmapPaletteTypeFixedWebPalette, FALSE));
      EXPECT_HRESULT_SUCCEEDED(frame->SetPalette(palette.get()));
    }
    Com<IWICFormatConverter> converter;
    EXPECT_HRESULT_SUCCEEDED(wic_->CreateFormatConverter(converter.put()));
    EXPECT_HRESULT_SUCCEEDED(converter->Initialize(
        bitmap.get(), format, WICBitmapDitherTypeNone, palette.get(), 0.0,
        indexed ? WICBitmapPaletteTypeFixedWebPalette : WICBitmapPaletteTypeCustom));
    EXPECT_HRESULT_SUCCEEDED(frame->WriteSource(converter.get(), nullptr));
    EXPECT_HRESULT_SUCCEEDED(frame->Commit());
    EXPECT_HRESULT_SUCCEEDED(encoder->Commit());
    return path;
  }

  // One of the committed pictures, copied into the temporary folder.
  std::string Fixture(const std::string& name) {
    const std::string bytes =
        ReadWhole(std::string(SYLVADEX_SOURCE_DIR) + "/tests/windows/pictures/" + name);
    EXPECT_NE(bytes, "<missing>") << name;
    return temp_.Write(Wide(name), bytes);
  }

  ReadBack Read(const std::string& path) {
    ReadBack back;
    Com<IWICBitmapDecoder> decoder;
    const HRESULT opened =
        wic_->CreateDecoderFromFilename(Long(Wide(path)).c_str(), nullptr, GENERIC_READ,
                                        WICDecodeMetadataCacheOnDemand, decoder.put());
    EXPECT_HRESULT_SUCCEEDED(opened) << path;
    if (FAILED(opened)) return back;
    EXPECT_HRESULT_SUCCEEDED(decoder->GetContainerFormat(&back.container));
    Com<IWICBitmapFrameDecode> frame;
    EXPECT_HRESULT_SUCCEEDED(decoder->GetFrame(0, frame.put()));
    EXPECT_HRESULT_SUCCEEDED(frame->GetSize(&back.width, &back.height));
    Com<IWICFormatConverter> converter;
    EXPECT_HRESULT_SUCCEEDED(wic_->CreateFormatConverter(converter.put()));
    EXPECT_HRESULT_SUCCEEDED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA,
                                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                                   WICBitmapPaletteTypeCustom));
    back.pixels.resize(static_cast<std::size_t>(back.width) * back.height);
    EXPECT_HRESULT_SUCCEEDED(converter->CopyPixels(nullptr, back.width * 4,
                                                   static_cast<UINT>(back.pixels.size() * 4),
                                                   reinterpret_cast<BYTE*>(back.pixels.data())));
    return back;
  }

  static PictureSource SourceOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(::GetFileAttributesExW(Long(Wide(path)).c_str(), GetFileExInfoStandard, &data))
        << path;
    const std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    const std::uint64_t time = (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                               data.ftLastWriteTime.dwLowDateTime;
    return PictureSource{path, size, static_cast<std::int64_t>(time) * 100, {}};
  }

  Thumbnail MakeOf(Thumbnailer& thumbnailer, const std::string& path) {
    Thumbnail thumbnail;
    const Status status = thumbnailer.Make(SourceOf(path), thumbnail);
    EXPECT_TRUE(status.ok()) << status.message();
    return thumbnail;
  }

  std::vector<std::string> Made() const { return AllEntries(folder_); }

  static std::vector<std::string> Files(const Thumbnail& thumbnail) {
    std::vector<std::string> names{thumbnail.file_name};
    if (!thumbnail.double_file_name.empty()) names.push_back(thumbnail.double_file_name);
    std::sort(names.begin(), names.end());
    return names;
  }

  static bool IsRed(Pixel pixel) { return pixel.red > 200 && pixel.green < 80 && pixel.blue < 80; }
  static bool IsWhite(Pixel pixel) {
    return pixel.red > 200 && pixel.green > 200 && pixel.blue > 200;
  }

  Wic wic_;
  WindowsTempFolder temp_;
  const std::string folder_ = temp_.path() + "\\thumbnails";
};

// Each kind WIC encodes, in names of any case: a JPEG at the thumbnail size
// and the whole picture beside it for dense screens, the band still on top.
TEST_F(WicThumbnailerTest, MakesAJpegOfEachKindItReads) {
  const struct {
    const char* name;
    GUID container;
  } kinds[] = {
      {"p.jpg", GUID_ContainerFormatJpeg},  {"P.JPEG", GUID_ContainerFormatJpeg},
      {"p.png", GUID_ContainerFormatPng},   {"p.gif", GUID_ContainerFormatGif},
      {"p.bmp", GUID_ContainerFormatBmp},   {"p.tif", GUID_ContainerFormatTiff},
      {"p.TIFF", GUID_ContainerFormatTiff}, {"odd [name], 'x' é.jpg", GUID_ContainerFormatJpeg},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    WicThumbnailer thumbnailer(folder_);
    ASSERT_TRUE(thumbnailer.Reads(kind.name));
    const std::string path = Picture(kind.name, kind.container, 400, 300);
    const Thumbnail thumbnail = MakeOf(thumbnailer, path);
    EXPECT_EQ(thumbnail.width, 240);
    EXPECT_EQ(thumbnail.height, 180);
    EXPECT_EQ(thumbnail.file_name, thumbnailer.NameFor(SourceOf(path)));
    EXPECT_EQ(thumbnail.double_file_name,
              thumbnail.file_name.substr(0, 16) + "-2x" + thumbnail.file_name.substr(16));
    EXPECT_EQ(Made(), Files(thumbnail));
    const ReadBack small = Read(folder_ + "\\" + thumbnail.file_name);
    EXPECT_TRUE(IsEqualGUID(small.container, GUID_ContainerFormatJpeg));
    EXPECT_EQ(small.width, 240u);
    EXPECT_EQ(small.height, 180u);
    const ReadBack large = Read(folder_ + "\\" + thumbnail.double_file_name);
    EXPECT_TRUE(IsEqualGUID(large.container, GUID_ContainerFormatJpeg));
    EXPECT_EQ(large.width, 400u);
    EXPECT_EQ(large.height, 300u);
    if (small.pixels.empty()) continue;
    EXPECT_TRUE(IsRed(small.At(120, 5)));
    EXPECT_TRUE(IsWhite(small.At(120, 170)));
    ASSERT_TRUE(thumbnailer.RemoveUnused().ok());
    // Nothing of this build is used after it: the next kind starts afresh.
    WicThumbnailer next(folder_);
    ASSERT_TRUE(next.RemoveUnused().ok());
    EXPECT_EQ(Made(), std::vector<std::string>{});
  }
  EXPECT_FALSE(WicThumbnailer(folder_).Reads("notes.txt"));
  EXPECT_FALSE(WicThumbnailer(folder_).Reads("p.svg"));
}

TEST_F(WicThumbnailerTest, MakesTheSizesEveryThumbnailMakerGives) {
  for (const testing::ThumbnailSizeCase& c : testing::kThumbnailSizeCases) {
    SCOPED_TRACE(c.name);
    WicThumbnailer thumbnailer(folder_, c.size);
    const std::string path =
        Picture(std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height) + ".png",
                GUID_ContainerFormatPng, static_cast<UINT>(c.picture.width),
                static_cast<UINT>(c.picture.height));
    const Thumbnail thumbnail = MakeOf(thumbnailer, path);
    EXPECT_EQ(thumbnail.width, c.thumbnail.width);
    EXPECT_EQ(thumbnail.height, c.thumbnail.height);
    const ReadBack small = Read(folder_ + "\\" + thumbnail.file_name);
    EXPECT_EQ(small.width, static_cast<UINT>(c.thumbnail.width));
    EXPECT_EQ(small.height, static_cast<UINT>(c.thumbnail.height));
    ASSERT_EQ(thumbnail.double_file_name.empty(), c.double_size.width == 0);
    if (!thumbnail.double_file_name.empty()) {
      const ReadBack large = Read(folder_ + "\\" + thumbnail.double_file_name);
      EXPECT_EQ(large.width, static_cast<UINT>(c.double_size.width));
      EXPECT_EQ(large.height, static_cast<UINT>(c.double_size.height));
    }
  }
}

// The committed JPEG is stored 64 x 48 with its red band along the top and
// says (EXIF orientation 6) that it is shown turned a quarter clockwise:
// upright it is 48 x 64 with the band down its right side.
TEST_F(WicThumbnailerTest, TurnsAnExifRotatedPictureUpright) {
  WicThumbnailer thumbnailer(folder_);
  const Thumbnail thumbnail = MakeOf(thumbnailer, Fixture("rotated6.jpg"));
  EXPECT_EQ(thumbnail.width, 48);
  EXPECT_EQ(thumbnail.height, 64);
  EXPECT_EQ(thumbnail.double_file_name, "");
  const ReadBack back = Read(folder_ + "\\" + thumbnail.file_name);
  ASSERT_EQ(back.width, 48u);
  ASSERT_EQ(back.height, 64u);
  for (const UINT y : {2u, 32u, 61u}) {
    SCOPED_TRACE(y);
    EXPECT_TRUE(IsRed(back.At(45, y)));
    EXPECT_TRUE(IsWhite(back.At(2, y)));
    EXPECT_TRUE(IsWhite(back.At(24, y)));
  }
}

// A picture that shows something through keeps it in a PNG, its copy too;
// one whose alpha hides nothing is a JPEG.
TEST_F(WicThumbnailerTest, KeepsTransparencyInAPng) {
  WicThumbnailer thumbnailer(folder_);
  const Thumbnail clear =
      MakeOf(thumbnailer, Picture("clear.png", GUID_ContainerFormatPng, 400, 300, true));
  EXPECT_EQ(clear.file_name.substr(16), ".png");
  EXPECT_EQ(clear.double_file_name.substr(16), "-2x.png");
  const ReadBack back = Read(folder_ + "\\" + clear.file_name);
  EXPECT_TRUE(IsEqualGUID(back.container, GUID_ContainerFormatPng));
  ASSERT_EQ(back.width, 240u);
  EXPECT_EQ(back.At(10, 100).alpha, 0);
  EXPECT_EQ(back.At(230, 100).alpha, 255);
  EXPECT_TRUE(IsWhite(back.At(230, 100)));
  EXPECT_TRUE(IsEqualGUID(Read(folder_ + "\\" + clear.double_file_name).container,
                          GUID_ContainerFormatPng));

  const Thumbnail opaque =
      MakeOf(thumbnailer, Picture("opaque-alpha.png", GUID_ContainerFormatPng, 400, 300));
  EXPECT_EQ(opaque.file_name.substr(16), ".jpg");
  EXPECT_TRUE(
      IsEqualGUID(Read(folder_ + "\\" + opaque.file_name).container, GUID_ContainerFormatJpeg));
}

// A second build finds what the first made, by the headers alone: it makes
// nothing, and the files keep their time.
TEST_F(WicThumbnailerTest, ReusesTheThumbnailsOfAnUnchangedPicture) {
  const std::string path = Picture("p.jpg", GUID_ContainerFormatJpeg, 800, 600);
  Thumbnail first;
  {
    WicThumbnailer thumbnailer(folder_);
    first = MakeOf(thumbnailer, path);
    ASSERT_TRUE(thumbnailer.RemoveUnused().ok());
  }
  const auto written_at = [&](const std::string& name) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(::GetFileAttributesExW(Long(Wide(folder_ + "\\" + name)).c_str(),
                                       GetFileExInfoStandard, &data));
    return (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
           data.ftLastWriteTime.dwLowDateTime;
  };
  const std::uint64_t small_time = written_at(first.file_name);
  const std::uint64_t large_time = written_at(first.double_file_name);
  ::Sleep(50);

  WicThumbnailer again(folder_);
  EXPECT_EQ(again.DecodeMemory(SourceOf(path)), 0u);
  const Thumbnail second = MakeOf(again, path);
  EXPECT_EQ(second.file_name, first.file_name);
  EXPECT_EQ(second.double_file_name, first.double_file_name);
  EXPECT_EQ(second.width, 240);
  EXPECT_EQ(second.height, 180);
  EXPECT_EQ(written_at(first.file_name), small_time);
  EXPECT_EQ(written_at(first.double_file_name), large_time);
  ASSERT_TRUE(again.RemoveUnused().ok());
  EXPECT_EQ(Made(), Files(first));

  // A thumbnail whose copy went is made again, both files.
  ASSERT_TRUE(::DeleteFileW(Long(Wide(folder_ + "\\" + first.double_file_name)).c_str()));
  WicThumbnailer third(folder_);
  EXPECT_GT(third.DecodeMemory(SourceOf(path)), 0u);
  MakeOf(third, path);
  EXPECT_EQ(Made(), Files(first));
}

// A damaged picture is a warning naming it, with a plain reason, and leaves
// no file behind.
TEST_F(WicThumbnailerTest, ADamagedPictureIsRefusedNamingItAndLeavesNoFile) {
  std::string noise(4096, '\0');
  std::uint32_t state = 7;
  for (char& c : noise) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const std::string png = ReadWhole(Picture("whole.png", GUID_ContainerFormatPng, 300, 200));
  // A PNG whose compressed pixels are overwritten past its header.
  std::string bad_pixels = png;
  for (std::size_t i = 100; i + 16 < bad_pixels.size(); ++i) bad_pixels[i] = '\xAB';
  const struct {
    const char* name;
    std::string contents;
    std::string reason;
  } cases[] = {
      {"rotated6-cut-short.jpg", "", std::string(kEndsEarlyReason)},
      {"noise.jpg", noise, "It is not a known file format"},
      {"empty.png", "", "It is not a known file format"},
      {"bad-pixels.png", bad_pixels, std::string(kDamagedReason)},
      {"drawing.gif", "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'/>",
       "It is not a known file format"},
  };
  WicThumbnailer thumbnailer(folder_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string(c.name) == "rotated6-cut-short.jpg"
                                 ? Fixture(c.name)
                                 : temp_.Write(Wide(c.name), c.contents);
    Thumbnail thumbnail;
    const Status status = thumbnailer.Make(SourceOf(path), thumbnail);
    EXPECT_EQ(status.message(), "Cannot make a thumbnail of '" + path + "': " + c.reason + ".");
    EXPECT_EQ(Made(), std::vector<std::string>{});
  }
  // A folder in a picture's place is told as one.
  const std::string folder = temp_.MakeFolder(L"folder.jpg");
  Thumbnail thumbnail;
  EXPECT_EQ(thumbnailer.Make(PictureSource{folder, 0, 0, {}}, thumbnail).message(),
            "Cannot make a thumbnail of '" + folder + "': It is a folder.");
}

// WebP, HEIC, HEIF and AVIF need a codec the system may lack: their pictures
// are tried, and without the codec refused saying so.
TEST_F(WicThumbnailerTest, APictureWhoseCodecIsMissingIsRefusedSayingSo) {
  WicThumbnailer thumbnailer(folder_);
  for (const char* name : {"p.webp", "p.heic", "p.HEIF", "p.avif"})
    EXPECT_TRUE(thumbnailer.Reads(name)) << name;
  const std::string path = temp_.Write(L"phone.heic", std::string("\0\0\0\x18"
                                                                  "ftypheic",
                                                                  12) +
                                                          std::string(64, '\0'));
  Com<IEnumUnknown> decoders;
  ASSERT_HRESULT_SUCCEEDED(
      wic_->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault, decoders.put()));
  bool has_heif = false;
  for (;;) {
    Com<IUnknown> component;
    ULONG fetched = 0;
    if (decoders->Next(1, component.put(), &fetched) != S_OK) break;
    Com<IWICBitmapCodecInfo> info;
    if (FAILED(component->QueryInterface(IID_PPV_ARGS(info.put())))) continue;
    GUID container{};
    if (SUCCEEDED(info->GetContainerFormat(&container)) &&
        IsEqualGUID(container, GUID_ContainerFormatHeif)) {
      has_heif = true;
    }
  }
  if (has_heif) GTEST_SKIP() << "this system decodes HEIF";
  Thumbnail thumbnail;
  EXPECT_EQ(thumbnailer.Make(SourceOf(path), thumbnail).message(),
            "Cannot make a thumbnail of '" + path +
                "': This system cannot decode HEIC pictures: the codec for them is not "
                "installed.");
  EXPECT_EQ(Made(), std::vector<std::string>{});
}

TEST_F(WicThumbnailerTest, RemoveUnusedKeepsOnlyWhatThisBuildUsed) {
  WicThumbnailer first(folder_);
  const std::string kept_path = Picture("kept.png", GUID_ContainerFormatPng, 400, 300);
  const Thumbnail kept = MakeOf(first, kept_path);
  const Thumbnail dropped = MakeOf(first, Picture("dropped.png", GUID_ContainerFormatPng, 100, 80));
  ASSERT_TRUE(first.RemoveUnused().ok());
  std::vector<std::string> both = Files(kept);
  both.push_back(dropped.file_name);
  std::sort(both.begin(), both.end());
  ASSERT_EQ(Made(), both);
  // Another file of the user's, this process's leftover temporary and an
  // hour-old one of a build that was killed, and another running build's.
  temp_.Write(L"thumbnails\\notes.txt", "mine");
  const std::string own = ThumbnailTemporaryName(kept.file_name, ::GetCurrentProcessId(), 99);
  const std::string running = ThumbnailTemporaryName(kept.file_name, 1, 5);
  const std::string stale = ThumbnailTemporaryName(kept.file_name, 2, 5);
  for (const std::string& name : {own, running, stale})
    temp_.Write(Wide("thumbnails\\" + name), "x");
  {
    HANDLE file = ::CreateFileW(Long(Wide(folder_ + "\\" + stale)).c_str(), FILE_WRITE_ATTRIBUTES,
                                0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER old;
    old.LowPart = now.dwLowDateTime;
    old.HighPart = now.dwHighDateTime;
    old.QuadPart -= std::uint64_t{2} * 3600 * 10'000'000;
    const FILETIME then{old.LowPart, old.HighPart};
    EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &then));
    ::CloseHandle(file);
  }

  WicThumbnailer second(folder_);
  const Thumbnail again = MakeOf(second, kept_path);
  EXPECT_EQ(again.file_name, kept.file_name);
  ASSERT_TRUE(second.RemoveUnused().ok());
  std::vector<std::string> left = Files(kept);
  left.push_back(running);
  left.push_back("notes.txt");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Made(), left);
}

// The stage's workers each ask from a thread of their own, which joins COM
// on its first call.
TEST_F(WicThumbnailerTest, MakesThumbnailsOnManyThreadsAtOnce) {
  // 300 to 370 pixels wide, 200 high, made 240 wide.
  const int kHeights[] = {160, 155, 150, 145, 141, 137, 133, 130};
  WicThumbnailer thumbnailer(folder_);
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    paths.push_back(Picture("p" + std::to_string(i) + ".png", GUID_ContainerFormatPng,
                            static_cast<UINT>(300 + 10 * i), 200));
  }
  std::vector<Thumbnail> made(paths.size());
  std::vector<std::string> failures(paths.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < paths.size(); i += 4) {
        const PictureSource source = SourceOf(paths[i]);
        thumbnailer.DecodeMemory(source);
        failures[i] = thumbnailer.Make(source, made[i]).message();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(failures[i], "");
    EXPECT_EQ(made[i].width, 240);
    EXPECT_EQ(made[i].height, kHeights[i]);
    for (const std::string& name : Files(made[i])) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Made(), names);
}

// A picture and a thumbnail folder deeper than MAX_PATH.
TEST_F(WicThumbnailerTest, WorksInFoldersPastTheOldPathLimit) {
  std::wstring deep;
  for (int i = 0; i < 6; ++i) deep += std::wstring(50, static_cast<wchar_t>(L'a' + i)) + L"\\";
  const std::string bytes = ReadWhole(Picture("p.jpg", GUID_ContainerFormatJpeg, 400, 300));
  const std::string path = temp_.Write(deep + L"p.jpg", bytes);
  ASSERT_GT(path.size(), 300u);
  const std::string folder = temp_.path() + "\\" + testing::Utf8(deep) + "thumbnails";
  WicThumbnailer thumbnailer(folder);
  const Thumbnail thumbnail = MakeOf(thumbnailer, path);
  EXPECT_EQ(thumbnail.width, 240);
  EXPECT_EQ(AllEntries(folder), Files(thumbnail));
  EXPECT_EQ(Read(folder + "\\" + thumbnail.double_file_name).width, 400u);
  WicThumbnailer again(folder);
  EXPECT_EQ(again.DecodeMemory(SourceOf(path)), 0u);
  EXPECT_TRUE(again.RemoveUnused().ok());
  EXPECT_TRUE(WicThumbnailer(folder).RemoveUnused().ok());
  EXPECT_EQ(::GetFileAttributesW(Long(Wide(folder)).c_str()), INVALID_FILE_ATTRIBUTES);
}

// A cancelled build keeps what it finished and leaves the folder it made
// when that is empty; MakeSystemThumbnailer gives this maker.
TEST_F(WicThumbnailerTest, DropUnfinishedRemovesTheFolderOnlyWhenItMadeItAndItIsEmpty) {
  std::unique_ptr<Thumbnailer> made;
  ASSERT_TRUE(MakeSystemThumbnailer(folder_, kDefaultThumbnailSize, made).ok());
  ASSERT_NE(dynamic_cast<WicThumbnailer*>(made.get()), nullptr);
  Thumbnail thumbnail;
  EXPECT_FALSE(made->Make(SourceOf(temp_.Write(L"bad.jpg", "not a picture")), thumbnail).ok());
  made->DropUnfinished();
  EXPECT_EQ(::GetFileAttributesW(Long(Wide(folder_)).c_str()), INVALID_FILE_ATTRIBUTES);

  const Thumbnail finished = MakeOf(*made, Picture("p.png", GUID_ContainerFormatPng, 100, 80));
  made->DropUnfinished();
  EXPECT_EQ(Made(), Files(finished));
}

}  // namespace
}  // namespace sylvadex
