#include "thumbnails/wic_thumbnailer.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <wincodec.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstddef>
#include <cwchar>
#include <memory>
#include <utility>
#include <vector>

#include "core/text.h"
#include "os/windows/windows_text.h"
#include "thumbnails/decode_memory.h"
#include "thumbnails/exif_orientation.h"

namespace sylvadex {
namespace {

// JPEG quality of the thumbnails, as WIC takes it (0 to 1): the libvips
// maker's 80.
constexpr float kJpegQuality = 0.8F;

// WIC's best filter, from Windows 10 on (older headers do not name it);
// Fant, the best before, where it is refused.
constexpr auto kHighQualityCubic = static_cast<WICBitmapInterpolationMode>(4);

constexpr std::array<ThumbnailFormat, 2> kFormats = {ThumbnailFormat::kJpeg, ThumbnailFormat::kPng};

// Holds one reference to a COM object.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For a call that hands over a new reference.
  T** put() {
    reset();
    return &pointer_;
  }
  void reset() {
    if (pointer_ != nullptr) pointer_->Release();
    pointer_ = nullptr;
  }
  void swap(ComPtr& other) { std::swap(pointer_, other.pointer_); }

 private:
  T* pointer_ = nullptr;
};

// This thread's place in COM and its WIC factory, for the thread's life: the
// thread joins the multithreaded apartment once, on its first use, and
// leaves it when it ends.
class ComThread {
 public:
  ComThread() {
    const HRESULT joined = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE: joined already, and counted again. RPC_E_CHANGED_MODE: the
    // thread is in a single-threaded apartment, which WIC works in too.
    joined_ = SUCCEEDED(joined);
    created_ = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(factory_.put()));
  }
  ~ComThread() {
    factory_.reset();
    if (joined_) ::CoUninitialize();
  }
  ComThread(const ComThread&) = delete;
  ComThread& operator=(const ComThread&) = delete;

  IWICImagingFactory* factory() const { return factory_.get(); }
  HRESULT created() const { return created_; }

 private:
  bool joined_ = false;
  HRESULT created_ = E_FAIL;
  ComPtr<IWICImagingFactory> factory_;
};

ComThread& ThisThread() {
  thread_local ComThread com;
  return com;
}

// The system's text for an HRESULT, or its number when it has none.
std::string ResultReason(HRESULT result) { return SystemReason(static_cast<DWORD>(result)); }

// A picture file read through WIC, by the handle opened and checked before
// (never by its name again), which notes what the decoder asked of it: a
// request past the file's end is what a picture cut short shows, whatever
// the decoder then says; a read that failed gives the system's reason.
class FileStream final : public IStream {
 public:
  FileStream(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  bool asked_past_end() const { return asked_past_end_; }
  bool read_at_end() const { return read_at_end_; }
  DWORD read_error() const { return read_error_; }
  // Forgets what was asked so far (a decoder being picked reads ahead of
  // small files as it tests their first bytes).
  void ForgetAsked() {
    asked_past_end_ = false;
    read_at_end_ = false;
  }

  // IUnknown. The stream lives on the stack of the Make that opened it and
  // outlives every decoder made from it, so the count only has to be kept.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IStream) ||
        IsEqualIID(id, IID_ISequentialStream)) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references_); }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG wanted, ULONG* got) override {
    if (got != nullptr) *got = 0;
    if (wanted == 0) return S_OK;
    if (position_ + wanted > size_) asked_past_end_ = true;
    if (position_ >= size_) {
      read_at_end_ = true;
      return S_FALSE;
    }
    const ULONG length = static_cast<ULONG>(std::min<std::uint64_t>(wanted, size_ - position_));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position_ & 0xffffffffU);
    at.OffsetHigh = static_cast<DWORD>(position_ >> 32);
    DWORD read = 0;
    if (!::ReadFile(file_, buffer, length, &read, &at)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_HANDLE_EOF) {
        read_error_ = error;
        return HRESULT_FROM_WIN32(error);
      }
      read = 0;
    }
    position_ += read;
    if (got != nullptr) *got = read;
    return read == wanted ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
    std::int64_t base = 0;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<std::int64_t>(position_);
        break;
      case STREAM_SEEK_END:
        base = static_cast<std::int64_t>(size_);
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    const std::int64_t target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<std::uint64_t>(target);
    if (now != nullptr) now->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = size_;
    stat->grfMode = STGM_READ;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override {
    if (copy != nullptr) *copy = nullptr;
    return E_NOTIMPL;
  }

 private:
  HANDLE file_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
  long references_ = 1;
  bool asked_past_end_ = false;
  bool read_at_end_ = false;
  DWORD read_error_ = 0;
};

// A regular file open for reading, with its size; closed when it goes.
struct OpenFile {
  OpenFile() = default;
  ~OpenFile() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  HANDLE handle = INVALID_HANDLE_VALUE;
  std::uint64_t size = 0;
};

// Opens the regular file at `path` for reading; on failure, `reason` says
// why in words.
bool OpenRegularFile(const std::string& path, OpenFile& file, std::string& reason) {
  std::wstring api_path;
  if (const DWORD error = LongPath(path, api_path); error != ERROR_SUCCESS) {
    reason = SystemReason(error);
    return false;
  }
  // Opened the way a folder can be too, to be told as one.
  file.handle = ::CreateFileW(
      api_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  const HANDLE handle = file.handle;
  if (handle == INVALID_HANDLE_VALUE) {
    reason = SystemReason(::GetLastError());
    return false;
  }
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    reason = "It is not a regular file";
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) {
    reason = SystemReason(::GetLastError());
    return false;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason = "It is a folder";
    return false;
  }
  file.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  return true;
}

// What the system's codecs can do, found once.
struct Codecs {
  // The extensions (lower case, no dot) the installed decoders name.
  std::vector<std::string> decoder_extensions;
  bool jpeg_encoder = false;
};

std::vector<std::string> SplitExtensions(const std::string& list) {
  std::vector<std::string> extensions;
  std::size_t start = 0;
  while (start <= list.size()) {
    // Commas, as the documentation has it; some systems use semicolons.
    std::size_t end = list.find_first_of(",;", start);
    if (end == std::string::npos) end = list.size();
    std::string one = list.substr(start, end - start);
    while (!one.empty() && (one.front() == '.' || one.front() == ' ')) one.erase(0, 1);
    if (!one.empty()) extensions.push_back(PictureExtension("x." + one));
    start = end + 1;
  }
  return extensions;
}

Codecs FindCodecs() {
  Codecs codecs;
  IWICImagingFactory* factory = ThisThread().factory();
  if (factory == nullptr) return codecs;
  ComPtr<IEnumUnknown> components;
  if (SUCCEEDED(factory->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault,
                                                   components.put()))) {
    for (;;) {
      ComPtr<IUnknown> component;
      ULONG fetched = 0;
      if (components->Next(1, component.put(), &fetched) != S_OK || fetched == 0) break;
      ComPtr<IWICBitmapCodecInfo> info;
      if (FAILED(component->QueryInterface(IID_PPV_ARGS(info.put())))) continue;
      UINT length = 0;
      if (FAILED(info->GetFileExtensions(0, nullptr, &length)) || length == 0) continue;
      std::wstring list(length, L'\0');
      if (FAILED(info->GetFileExtensions(length, list.data(), &length))) continue;
      list.resize(std::wcslen(list.c_str()));
      for (std::string& extension : SplitExtensions(Utf8FromWide(list))) {
        codecs.decoder_extensions.push_back(std::move(extension));
      }
    }
  }
  ComPtr<IWICBitmapEncoder> encoder;
  codecs.jpeg_encoder =
      SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder.put()));
  return codecs;
}

const Codecs& SystemCodecs() {
  static const Codecs codecs = FindCodecs();
  return codecs;
}

// The kinds every WIC decodes, and those that need a codec of their own.
bool IsBuiltInKind(std::string_view extension) {
  static constexpr std::array<std::string_view, 8> kBuiltIn = {"jpg", "jpeg", "jpe", "png",
                                                               "gif", "bmp",  "tif", "tiff"};
  return std::find(kBuiltIn.begin(), kBuiltIn.end(), extension) != kBuiltIn.end();
}
bool IsCodecKind(std::string_view extension) {
  return extension == "webp" || extension == "heic" || extension == "heif" || extension == "avif";
}

// Whether a decoder WIC picked for a picture (by its contents) is one for
// the kinds this program reads: a file named .jpg that turns out to be an
// icon or a camera's raw file is refused.
bool AcceptedContainer(const GUID& container) {
  static const std::array<GUID, 7> kAccepted = {GUID_ContainerFormatJpeg, GUID_ContainerFormatPng,
                                                GUID_ContainerFormatGif,  GUID_ContainerFormatBmp,
                                                GUID_ContainerFormatTiff, GUID_ContainerFormatWebp,
                                                GUID_ContainerFormatHeif};
  for (const GUID& accepted : kAccepted) {
    if (IsEqualGUID(container, accepted)) return true;
  }
  return false;
}

// Why a picture could not be decoded, in the words the libvips maker uses.
std::string DecodeReason(const FileStream& stream) {
  if (stream.read_error() != 0) return SystemReason(stream.read_error());
  if (stream.asked_past_end()) return std::string(kEndsEarlyReason);
  return std::string(kDamagedReason);
}

// The EXIF orientation of `frame` (1 to 8) as WIC's metadata readers give
// it; 0 when they give none.
int MetadataOrientation(IWICBitmapFrameDecode* frame) {
  ComPtr<IWICMetadataQueryReader> reader;
  if (FAILED(frame->GetMetadataQueryReader(reader.put()))) return 0;
  // By its property name where the system knows it, else where JPEG and
  // TIFF keep the tag (274).
  static constexpr std::array<const wchar_t*, 3> kQueries = {
      L"System.Photo.Orientation", L"/app1/ifd/{ushort=274}", L"/ifd/{ushort=274}"};
  for (const wchar_t* query : kQueries) {
    PROPVARIANT value;
    ::PropVariantInit(&value);
    int orientation = 0;
    if (SUCCEEDED(reader->GetMetadataByName(query, &value))) {
      if (value.vt == VT_UI2) orientation = value.uiVal;
      if (value.vt == VT_UI4) orientation = static_cast<int>(value.ulVal);
    }
    ::PropVariantClear(&value);
    if (orientation >= 1 && orientation <= 8) return orientation;
  }
  return 0;
}

// The first bytes of the file behind `stream`, where a JPEG or TIFF keeps
// its EXIF orientation.
std::string FileStart(IStream* stream) {
  constexpr ULONG kLength = 64 * 1024;
  std::string bytes(kLength, '\0');
  ULONG got = 0;
  LARGE_INTEGER start{};
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
      FAILED(stream->Read(bytes.data(), kLength, &got))) {
    return {};
  }
  bytes.resize(got);
  return bytes;
}

// The EXIF orientation of a picture (1 to 8), 1 when it has none: from
// WIC's metadata readers, else (where the system's JPEG decoder gives no
// metadata) from the file's own bytes.
int Orientation(IWICBitmapFrameDecode* frame, IStream* stream) {
  if (const int orientation = MetadataOrientation(frame); orientation != 0) return orientation;
  return ExifOrientation(FileStart(stream));
}

// Whether one of the system's decoders knows the kind of the file behind
// `stream` by its first bytes: a picture WIC could not open then is damaged,
// not of an unknown kind.
bool SomeDecoderMatches(IWICImagingFactory* factory, IStream* stream) {
  ComPtr<IEnumUnknown> components;
  if (FAILED(factory->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault,
                                                components.put()))) {
    return false;
  }
  for (;;) {
    ComPtr<IUnknown> component;
    ULONG fetched = 0;
    if (components->Next(1, component.put(), &fetched) != S_OK || fetched == 0) return false;
    ComPtr<IWICBitmapDecoderInfo> info;
    if (FAILED(component->QueryInterface(IID_PPV_ARGS(info.put())))) continue;
    BOOL matches = FALSE;
    if (SUCCEEDED(info->MatchesPattern(stream, &matches)) && matches) return true;
  }
}

// `source` scaled to `width` x `height` with WIC's best filter, decoded into
// memory (premultiplied BGRA, which scales without dark fringes).
HRESULT ScaleIntoMemory(IWICImagingFactory* factory, IWICBitmapSource* source, UINT width,
                        UINT height, ComPtr<IWICBitmap>& scaled) {
  ComPtr<IWICBitmapScaler> scaler;
  HRESULT result = factory->CreateBitmapScaler(scaler.put());
  if (FAILED(result)) return result;
  result = scaler->Initialize(source, width, height, kHighQualityCubic);
  if (FAILED(result)) {
    result = scaler->Initialize(source, width, height, WICBitmapInterpolationModeFant);
  }
  if (FAILED(result)) return result;
  return factory->CreateBitmapFromSource(scaler.get(), WICBitmapCacheOnLoad, scaled.put());
}

// The pixels of a bitmap of 32 bits a pixel, row by row.
HRESULT PixelsOf(IWICBitmap* bitmap, UINT& width, UINT& height,
                 std::vector<std::uint32_t>& pixels) {
  HRESULT result = bitmap->GetSize(&width, &height);
  if (FAILED(result)) return result;
  pixels.resize(static_cast<std::size_t>(width) * height);
  return bitmap->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size() * 4),
                            reinterpret_cast<BYTE*>(pixels.data()));
}

// `bitmap` (premultiplied BGRA) turned upright as EXIF `orientation` says.
HRESULT TurnBitmapUpright(IWICImagingFactory* factory, IWICBitmap* bitmap, int orientation,
                          ComPtr<IWICBitmap>& turned) {
  UINT width = 0;
  UINT height = 0;
  std::vector<std::uint32_t> pixels;
  if (const HRESULT result = PixelsOf(bitmap, width, height, pixels); FAILED(result)) {
    return result;
  }
  std::vector<std::uint32_t> upright =
      TurnUpright(pixels, static_cast<int>(width), static_cast<int>(height), orientation);
  if (TurnsSideways(orientation)) std::swap(width, height);
  return factory->CreateBitmapFromMemory(width, height, GUID_WICPixelFormat32bppPBGRA, width * 4,
                                         static_cast<UINT>(upright.size() * 4),
                                         reinterpret_cast<BYTE*>(upright.data()), turned.put());
}

// Whether a premultiplied BGRA bitmap shows anything through somewhere.
bool HasTransparency(IWICBitmap* bitmap) {
  UINT width = 0;
  UINT height = 0;
  if (FAILED(bitmap->GetSize(&width, &height))) return true;
  const WICRect all{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
  ComPtr<IWICBitmapLock> lock;
  if (FAILED(bitmap->Lock(&all, WICBitmapLockRead, lock.put()))) return true;
  UINT stride = 0;
  UINT length = 0;
  BYTE* pixels = nullptr;
  if (FAILED(lock->GetStride(&stride)) || FAILED(lock->GetDataPointer(&length, &pixels))) {
    return true;
  }
  for (UINT y = 0; y < height; ++y) {
    const BYTE* row = pixels + static_cast<std::size_t>(y) * stride;
    for (UINT x = 0; x < width; ++x) {
      if (row[4 * x + 3] != 0xff) return true;
    }
  }
  return false;
}

// `bitmap` encoded as `format`, in memory.
HRESULT Encode(IWICImagingFactory* factory, IWICBitmapSource* bitmap, ThumbnailFormat format,
               std::vector<BYTE>& encoded) {
  ComPtr<IStream> memory;
  HRESULT result = ::CreateStreamOnHGlobal(nullptr, TRUE, memory.put());
  if (FAILED(result)) return result;
  ComPtr<IWICBitmapEncoder> encoder;
  result = factory->CreateEncoder(
      format == ThumbnailFormat::kPng ? GUID_ContainerFormatPng : GUID_ContainerFormatJpeg, nullptr,
      encoder.put());
  if (FAILED(result)) return result;
  result = encoder->Initialize(memory.get(), WICBitmapEncoderNoCache);
  if (FAILED(result)) return result;
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  result = encoder->CreateNewFrame(frame.put(), options.put());
  if (FAILED(result)) return result;
  if (format == ThumbnailFormat::kJpeg && options) {
    PROPBAG2 name{};
    name.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
    VARIANT quality;
    ::VariantInit(&quality);
    quality.vt = VT_R4;
    quality.fltVal = kJpegQuality;
    // A system that will not take the quality writes at its own.
    options->Write(1, &name, &quality);
  }
  result = frame->Initialize(options.get());
  if (FAILED(result)) return result;
  UINT width = 0;
  UINT height = 0;
  result = bitmap->GetSize(&width, &height);
  if (SUCCEEDED(result)) result = frame->SetSize(width, height);
  if (FAILED(result)) return result;
  // The encoder answers with the nearest format it takes; the pixels are
  // converted to that.
  WICPixelFormatGUID pixels =
      format == ThumbnailFormat::kPng ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  result = frame->SetPixelFormat(&pixels);
  if (FAILED(result)) return result;
  ComPtr<IWICFormatConverter> converter;
  result = factory->CreateFormatConverter(converter.put());
  if (SUCCEEDED(result)) {
    result = converter->Initialize(bitmap, pixels, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom);
  }
  if (SUCCEEDED(result)) result = frame->WriteSource(converter.get(), nullptr);
  if (SUCCEEDED(result)) result = frame->Commit();
  if (SUCCEEDED(result)) result = encoder->Commit();
  if (FAILED(result)) return result;
  HGLOBAL global = nullptr;
  result = ::GetHGlobalFromStream(memory.get(), &global);
  if (FAILED(result)) return result;
  STATSTG stat{};
  result = memory->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(result)) return result;
  const void* data = ::GlobalLock(global);
  if (data == nullptr) return E_OUTOFMEMORY;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  encoded.assign(bytes, bytes + stat.cbSize.QuadPart);
  ::GlobalUnlock(global);
  return S_OK;
}

// Writes `bytes` as the file `final_path`, through `temporary` renamed into
// place; the temporary is gone whatever happens.
Status WriteAtomically(const std::string& temporary, const std::string& final_path,
                       const std::vector<BYTE>& bytes) {
  std::wstring api_temporary;
  std::wstring api_final;
  if (const DWORD error = LongPath(temporary, api_temporary); error != ERROR_SUCCESS) {
    return WindowsFailure("Cannot write the thumbnail", temporary, error);
  }
  if (const DWORD error = LongPath(final_path, api_final); error != ERROR_SUCCESS) {
    return WindowsFailure("Cannot write the thumbnail", final_path, error);
  }
  ScopedHandle out(::CreateFileW(api_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) {
    return WindowsFailure("Cannot write the thumbnail", temporary, ::GetLastError());
  }
  const auto fail = [&](DWORD error, const std::string& subject) {
    out.Close();
    ::DeleteFileW(api_temporary.c_str());
    return WindowsFailure("Cannot write the thumbnail", subject, error);
  };
  for (std::size_t done = 0; done < bytes.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 30));
    DWORD put = 0;
    if (!::WriteFile(out.get(), bytes.data() + done, chunk, &put, nullptr)) {
      return fail(::GetLastError(), temporary);
    }
    if (put == 0) return fail(ERROR_WRITE_FAULT, temporary);
    done += put;
  }
  if (!out.Close()) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(api_temporary.c_str());
    return WindowsFailure("Cannot write the thumbnail", temporary, error);
  }
  if (!::MoveFileExW(api_temporary.c_str(), api_final.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(api_temporary.c_str());
    return WindowsFailure("Cannot write the thumbnail", final_path, error);
  }
  return Status::Ok();
}

// The names in `folder`; false when it cannot be listed (`error` says why).
bool ListFolder(const std::string& folder, std::vector<WIN32_FIND_DATAW>& entries, DWORD& error) {
  std::wstring api_path;
  if (error = LongPath(folder, api_path); error != ERROR_SUCCESS) return false;
  if (!api_path.empty() && api_path.back() != L'\\') api_path += L'\\';
  api_path += L'*';
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileExW(api_path.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return false;
  }
  do {
    entries.push_back(entry);
  } while (::FindNextFileW(find, &entry));
  error = ::GetLastError();
  ::FindClose(find);
  if (error == ERROR_NO_MORE_FILES) error = ERROR_SUCCESS;
  return error == ERROR_SUCCESS;
}

std::uint64_t FileTimeValue(const FILETIME& time) {
  return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// Whether the temporary `entry` is this process's, or one that a build which
// was killed left behind. Another build's may be in the middle of being
// written.
bool IsOwnOrStaleTemporary(const WIN32_FIND_DATAW& entry) {
  const std::string name = Utf8FromWide(entry.cFileName);
  const std::string_view process = ThumbnailTemporaryProcess(name);
  if (process.empty()) return false;
  if (process == std::to_string(::GetCurrentProcessId())) return true;
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  // File times count 100-nanosecond steps.
  const std::uint64_t age = FileTimeValue(now) - FileTimeValue(entry.ftLastWriteTime);
  return FileTimeValue(now) > FileTimeValue(entry.ftLastWriteTime) &&
         age / 10'000'000 > static_cast<std::uint64_t>(kStaleTemporarySeconds);
}

// A picture opened for decoding: its file, the stream over it and the
// decoder WIC picked by its contents.
struct OpenPicture {
  OpenFile file;
  std::unique_ptr<FileStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  UINT width = 0;
  UINT height = 0;
};

// Opens `path` and reads its header: its first frame and that frame's
// size. On failure `reason` says why in the words of a warning.
bool OpenForDecoding(IWICImagingFactory* factory, const std::string& path, OpenPicture& picture,
                     std::string& reason) {
  if (!OpenRegularFile(path, picture.file, reason)) return false;
  picture.stream = std::make_unique<FileStream>(picture.file.handle, picture.file.size);
  const HRESULT found = factory->CreateDecoderFromStream(
      picture.stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, picture.decoder.put());
  if (FAILED(found)) {
    if (picture.stream->read_error() != 0) {
      reason = SystemReason(picture.stream->read_error());
      return false;
    }
    const std::string extension = PictureExtension(path);
    if (IsCodecKind(extension)) {
      const std::vector<std::string>& known = SystemCodecs().decoder_extensions;
      if (std::find(known.begin(), known.end(), extension) == known.end()) {
        reason = "This system cannot decode " + AsciiUpper(extension) +
                 " pictures: the codec for them is not installed";
        return false;
      }
    }
    const bool unknown =
        (found == WINCODEC_ERR_COMPONENTNOTFOUND || found == WINCODEC_ERR_UNKNOWNIMAGEFORMAT) &&
        !SomeDecoderMatches(factory, picture.stream.get());
    reason = unknown ? "It is not a known file format" : DecodeReason(*picture.stream);
    return false;
  }
  GUID container{};
  if (FAILED(picture.decoder->GetContainerFormat(&container)) || !AcceptedContainer(container)) {
    reason = "It is not a picture of a kind Sylvadex reads";
    return false;
  }
  if (FAILED(picture.decoder->GetFrame(0, picture.frame.put())) ||
      FAILED(picture.frame->GetSize(&picture.width, &picture.height)) || picture.width == 0 ||
      picture.height == 0) {
    reason = DecodeReason(*picture.stream);
    return false;
  }
  return true;
}

// The width and height of the thumbnail at `path`, from its header alone;
// false when there is none or it is not a readable file of `format`.
bool ReadThumbnailHeader(IWICImagingFactory* factory, const std::string& path,
                         ThumbnailFormat format, int& width, int& height) {
  OpenFile file;
  std::string reason;
  if (!OpenRegularFile(path, file, reason)) return false;
  FileStream stream(file.handle, file.size);
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoder(
          format == ThumbnailFormat::kPng ? GUID_ContainerFormatPng : GUID_ContainerFormatJpeg,
          nullptr, decoder.put())) ||
      FAILED(decoder->Initialize(&stream, WICDecodeMetadataCacheOnDemand))) {
    return false;
  }
  ComPtr<IWICBitmapFrameDecode> frame;
  UINT frame_width = 0;
  UINT frame_height = 0;
  if (FAILED(decoder->GetFrame(0, frame.put())) ||
      FAILED(frame->GetSize(&frame_width, &frame_height))) {
    return false;
  }
  width = static_cast<int>(frame_width);
  height = static_cast<int>(frame_height);
  return width > 0 && height > 0;
}

}  // namespace

WicThumbnailer::WicThumbnailer(std::string folder, int size)
    : folder_(std::move(folder)), size_(std::max(size, 1)) {}

bool WicThumbnailer::Reads(std::string_view file_name) const {
  const std::string extension = PictureExtension(file_name);
  return IsBuiltInKind(extension) || IsCodecKind(extension);
}

std::string WicThumbnailer::NameFor(const PictureSource& source) const {
  return ThumbnailFileName(ThumbnailStem(source, size_), ThumbnailFormat::kJpeg, false);
}

std::string WicThumbnailer::PathOf(std::string_view name) const {
  std::string path = folder_;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += name;
  return path;
}

Status WicThumbnailer::EnsureFolder() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (folder_ready_) return Status::Ok();
  std::wstring api_path;
  if (const DWORD error = LongPath(folder_, api_path); error != ERROR_SUCCESS) {
    return WindowsFailure("Cannot create the thumbnail folder", folder_, error);
  }
  if (::CreateDirectoryW(api_path.c_str(), nullptr)) {
    created_folder_ = true;
  } else {
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      return WindowsFailure("Cannot create the thumbnail folder", folder_, error);
    }
    const DWORD attributes = ::GetFileAttributesW(api_path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return WindowsFailure("Cannot create the thumbnail folder", folder_, ::GetLastError());
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return WindowsFailure("Cannot create the thumbnail folder", folder_, ERROR_DIRECTORY);
    }
  }
  folder_ready_ = true;
  return Status::Ok();
}

void WicThumbnailer::Record(const Thumbnail& thumbnail) {
  std::lock_guard<std::mutex> lock(mutex_);
  used_.insert(thumbnail.file_name);
  if (!thumbnail.double_file_name.empty()) used_.insert(thumbnail.double_file_name);
}

// A thumbnail an earlier build made, from the headers of its files.
bool WicThumbnailer::FindMade(const std::string& stem, ThumbnailFormat format,
                              Thumbnail& thumbnail) const {
  IWICImagingFactory* factory = ThisThread().factory();
  if (factory == nullptr) return false;
  return FindMadeThumbnail(
      stem, format, size_,
      [&](const std::string& name, int& width, int& height) {
        return ReadThumbnailHeader(factory, PathOf(name), format, width, height);
      },
      thumbnail);
}

std::uint64_t WicThumbnailer::DecodeMemory(const PictureSource& source) {
  IWICImagingFactory* factory = ThisThread().factory();
  if (factory == nullptr) return 0;
  const std::string stem = ThumbnailStem(source, size_);
  for (const ThumbnailFormat format : kFormats) {
    Thumbnail found;
    if (FindMade(stem, format, found)) return 0;
  }
  OpenPicture picture;
  std::string reason;
  if (!OpenForDecoding(factory, source.path, picture, reason)) return 0;
  // The picture is scaled to twice the thumbnail's size, for the copy that
  // dense screens take.
  return EstimateWicDecodeMemory(picture.width, picture.height, 2 * size_);
}

Status WicThumbnailer::Make(const PictureSource& source, Thumbnail& thumbnail) {
  const ComThread& com = ThisThread();
  if (com.factory() == nullptr) {
    return Status::Failure(
        "Cannot start the Windows Imaging Component: " + ResultReason(com.created()) + ".");
  }
  IWICImagingFactory* factory = com.factory();
  if (Status status = EnsureFolder(); !status.ok()) return status;
  const std::string stem = ThumbnailStem(source, size_);
  for (const ThumbnailFormat format : kFormats) {
    Thumbnail found;
    if (FindMade(stem, format, found)) {
      Record(found);
      thumbnail = std::move(found);
      return Status::Ok();
    }
  }

  const auto failure = [&source](std::string_view reason) {
    return ThumbnailFailure(source.path, reason);
  };
  OpenPicture picture;
  std::string reason;
  if (!OpenForDecoding(factory, source.path, picture, reason)) return failure(reason);
  if (const std::string too_many = TooManyPixelsReason(picture.width, picture.height);
      !too_many.empty()) {
    return failure(too_many);
  }
  FileStream& stream = *picture.stream;

  // Scaled while it is the way it is stored, then turned: only the small
  // copy is turned. Pixels are decoded here, so a damaged picture fails
  // here; one whose decoder asked for bytes past the end is cut short, even
  // where the decoder made up the rest.
  const int orientation = Orientation(picture.frame.get(), picture.stream.get());
  const bool sideways = TurnsSideways(orientation);
  PixelSize upright{static_cast<int>(picture.width), static_cast<int>(picture.height)};
  if (sideways) std::swap(upright.width, upright.height);
  const ThumbnailPlan plan = PlanThumbnail(upright, size_);
  const PixelSize first = plan.has_double() ? plan.double_size : plan.thumbnail;

  stream.ForgetAsked();
  ComPtr<IWICFormatConverter> converter;
  HRESULT result = factory->CreateFormatConverter(converter.put());
  if (SUCCEEDED(result)) {
    result =
        converter->Initialize(picture.frame.get(), GUID_WICPixelFormat32bppPBGRA,
                              WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom);
  }
  ComPtr<IWICBitmap> scaled;
  if (SUCCEEDED(result)) {
    result = ScaleIntoMemory(factory, converter.get(),
                             static_cast<UINT>(sideways ? first.height : first.width),
                             static_cast<UINT>(sideways ? first.width : first.height), scaled);
  }
  if (FAILED(result)) return failure(DecodeReason(stream));
  if (stream.read_at_end()) return failure(kEndsEarlyReason);
  converter.reset();
  picture.frame.reset();
  picture.decoder.reset();

  ComPtr<IWICBitmap> made;
  if (orientation != 1) {
    if (FAILED(TurnBitmapUpright(factory, scaled.get(), orientation, made))) {
      return failure(kDamagedReason);
    }
  } else {
    made.swap(scaled);
  }

  // A picture that shows something through keeps it in a PNG; one whose
  // alpha hides nothing loses nothing as a JPEG.
  const ThumbnailFormat format = HasTransparency(made.get()) || !SystemCodecs().jpeg_encoder
                                     ? ThumbnailFormat::kPng
                                     : ThumbnailFormat::kJpeg;
  const auto write = [&](IWICBitmapSource* bitmap, const std::string& name) {
    std::vector<BYTE> encoded;
    if (const HRESULT encoded_result = Encode(factory, bitmap, format, encoded);
        FAILED(encoded_result)) {
      return failure("It could not be encoded: " + ResultReason(encoded_result));
    }
    std::uint64_t number;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      number = next_temporary_++;
    }
    return WriteAtomically(PathOf(ThumbnailTemporaryName(name, ::GetCurrentProcessId(), number)),
                           PathOf(name), encoded);
  };

  Thumbnail written{
      ThumbnailFileName(stem, format, false), plan.thumbnail.width, plan.thumbnail.height, {}};
  if (plan.has_double()) {
    // The copy at twice the size is written first, so that a thumbnail in
    // place always has its copy beside it; the thumbnail is made from it.
    written.double_file_name = ThumbnailFileName(stem, format, true);
    if (Status status = write(made.get(), written.double_file_name); !status.ok()) return status;
    ComPtr<IWICBitmap> smaller;
    if (FAILED(ScaleIntoMemory(factory, made.get(), static_cast<UINT>(plan.thumbnail.width),
                               static_cast<UINT>(plan.thumbnail.height), smaller))) {
      return failure(kDamagedReason);
    }
    if (Status status = write(smaller.get(), written.file_name); !status.ok()) return status;
  } else {
    if (Status status = write(made.get(), written.file_name); !status.ok()) return status;
  }
  Record(written);
  thumbnail = std::move(written);
  return Status::Ok();
}

Status WicThumbnailer::RemoveUnused() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<WIN32_FIND_DATAW> entries;
  DWORD error = ERROR_SUCCESS;
  Status result = Status::Ok();
  if (!ListFolder(folder_, entries, error)) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Status::Ok();
    if (entries.empty()) return WindowsFailure("Cannot read the thumbnail folder", folder_, error);
    result = WindowsFailure("Cannot read the thumbnail folder", folder_, error);
  }
  for (const WIN32_FIND_DATAW& entry : entries) {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::string name = Utf8FromWide(entry.cFileName);
    if (!((IsThumbnailName(name) && !used_.contains(name)) || IsOwnOrStaleTemporary(entry))) {
      continue;
    }
    const std::string path = PathOf(name);
    std::wstring api_path;
    DWORD removed = LongPath(path, api_path);
    if (removed == ERROR_SUCCESS && !::DeleteFileW(api_path.c_str())) removed = ::GetLastError();
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND && result.ok()) {
      result = WindowsFailure("Cannot remove the unused thumbnail", path, removed);
    }
  }
  if (used_.empty() && result.ok()) {
    std::wstring api_path;
    if (LongPath(folder_, api_path) == ERROR_SUCCESS && ::RemoveDirectoryW(api_path.c_str())) {
      folder_ready_ = false;
      created_folder_ = false;
    } else if (const DWORD failed = ::GetLastError(); failed != ERROR_DIR_NOT_EMPTY &&
                                                      failed != ERROR_FILE_NOT_FOUND &&
                                                      failed != ERROR_PATH_NOT_FOUND) {
      result = WindowsFailure("Cannot remove the thumbnail folder", folder_, failed);
    }
  }
  return result;
}

void WicThumbnailer::DropUnfinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<WIN32_FIND_DATAW> entries;
  DWORD error = ERROR_SUCCESS;
  ListFolder(folder_, entries, error);
  const std::string own = std::to_string(::GetCurrentProcessId());
  for (const WIN32_FIND_DATAW& entry : entries) {
    const std::string name = Utf8FromWide(entry.cFileName);
    if (ThumbnailTemporaryProcess(name) != own) continue;
    std::wstring api_path;
    if (LongPath(PathOf(name), api_path) == ERROR_SUCCESS) ::DeleteFileW(api_path.c_str());
  }
  std::wstring api_path;
  if (created_folder_ && LongPath(folder_, api_path) == ERROR_SUCCESS &&
      ::RemoveDirectoryW(api_path.c_str())) {
    created_folder_ = false;
    folder_ready_ = false;
  }
}

}  // namespace sylvadex
