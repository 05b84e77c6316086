// `make screenshot-windows`: the Win32 window as Wine renders it, over a small music folder, as a
// PNG file for the README. Run under Wine in a fresh prefix; the argument is the file to write.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/liste_fiche_win32.h"

namespace {

// Works bit by bit on the reflected CRC-32 polynomial: `0u - (crc & 1u)` is all ones when the low
// bit is set and zero otherwise, so the XOR applies only then. Complementing on entry and on exit
// lets an earlier result be passed as `crc` to continue over more bytes.
uint32_t Crc(const unsigned char* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// High byte first, the order PNG fields and the zlib checksum need: 13 becomes 00 00 00 0D.
void Put32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// `type` must have four characters. The length counts `data` alone, while the CRC covers type and
// data but not the length.
void Chunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  Put32(out, Crc(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}

// A PNG of 8-bit RGB rows, its image data in stored (uncompressed) deflate blocks: no library
// needed, and the picture is small.
std::string Png(int width, int height, const std::vector<uint32_t>& pixels) {
  // Each row is one filter byte and three bytes a pixel, so `raw` ends up `height * (1 + 3 *
  // width)` bytes long.
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < width; ++x) {
      uint32_t bgr = pixels[static_cast<size_t>(y) * width + x];
      raw += static_cast<char>((bgr >> 16) & 0xFF);
      raw += static_cast<char>((bgr >> 8) & 0xFF);
      raw += static_cast<char>(bgr & 0xFF);
    }
  }
  std::string z = "\x78\x01";
  // A stored block's length has 16 bits, hence the 65535 cap: 150000 bytes go out as 65535, 65535
  // and 18930. `at == 0` lets empty input still yield one final block, and the break below then
  // ends a loop that cannot advance.
  for (size_t at = 0; at < raw.size() || at == 0;) {
    size_t size = std::min<size_t>(65535, raw.size() - at);
    z += static_cast<char>(at + size == raw.size() ? 1 : 0);
    // Low byte first, unlike `Put32`, then the ones' complement: 18930 (0x49F2) gives F2 49 0D B6.
    z += static_cast<char>(size & 0xFF);
    z += static_cast<char>(size >> 8);
    z += static_cast<char>(~size & 0xFF);
    z += static_cast<char>((~size >> 8) & 0xFF);
    z.append(raw, at, size);
    at += size;
    if (size == 0) break;
  }
  // Adler-32 is taken over the unpacked rows, not over the blocks in `z`. Reducing at each step
  // keeps both sums under 16 bits, so they pack into one word.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, (b << 16) | a);

  std::string png = "\x89PNG\r\n\x1A\n";
  std::string header;
  Put32(header, static_cast<uint32_t>(width));
  Put32(header, static_cast<uint32_t>(height));
  // The explicit length keeps the three zero bytes, at which a plain literal would be cut.
  header += std::string("\x08\x02\x00\x00\x00", 5);
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", "");
  return png;
}

void Pump() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshot_win32 FILE.png\n");
    return 2;
  }
  // The parent comes first, since `CreateDirectoryA` makes one level only. A folder already there
  // does no harm: the result is ignored.
  for (const char* dir : {"C:\\Musique", "C:\\Musique\\Barbara", "C:\\Musique\\Brassens",
                          "C:\\Musique\\Piaf", "C:\\Musique\\Trenet"}) {
    ::CreateDirectoryA(dir, nullptr);
  }
  ::SetCurrentDirectoryA("C:\\Musique");
  TForm1 form;
  Form1 = &form;
  form.Show(SW_SHOWNORMAL);
  Pump();

  RECT outer;
  ::GetWindowRect(form.handle(), &outer);
  const int width = outer.right - outer.left, height = outer.bottom - outer.top;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // `bits` points into memory the bitmap owns, so the pixels are copied out before `DeleteObject`.
  // At 32 bits a pixel, rows have no padding and `width * height` words cover the picture.
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = ::SelectObject(memory, bitmap);
  // What the display shows where the window is, frame included: Wine's own drawing of every
  // control, as a user would see it.
  ::RedrawWindow(form.handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump();
  ::GdiFlush();
  const bool printed =
      ::BitBlt(memory, 0, 0, width, height, screen, outer.left, outer.top, SRCCOPY) != FALSE;
  ::SelectObject(memory, previous);
  std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits),
                               static_cast<const uint32_t*>(bits) + width * height);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  if (!printed) {
    std::fprintf(stderr, "the window could not be drawn\n");
    return 1;
  }

  const std::string png = Png(width, height, pixels);
  HANDLE file = ::CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  // The tests run in order: nothing is written to an invalid handle, and a short write counts as a
  // failure.
  const bool ok =
      file != INVALID_HANDLE_VALUE &&
      ::WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr) &&
      written == png.size();
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  if (!ok) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
