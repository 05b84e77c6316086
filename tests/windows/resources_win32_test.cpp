// The three programs' icon and version resources, read back through the system's own resource and
// version functions, and the icon on the window.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/program_win32.h"
#include "tests/support/temp_tree.h"
#include "ui/liste_fiche_win32.h"

namespace scan_test {
namespace {

struct Program {
  const char* path;
  const char* name;
  const char* description;
  const char* description_en;
};

const Program kPrograms[] = {
    {MORVANE_EXE, "morvane",
     "\u00C9tiqueter une collection MP3 d'apr\u00E8s les dossiers o\u00F9 elle est rang\u00E9e",
     "Tag an MP3 collection from the folders it is filed under"},
    {MORVANE_ANALYSE, "morvane-analyse",
     "\u00C9tiqueter les fichiers MP3 d'un dossier d'apr\u00E8s les noms de leurs dossiers",
     "Tag the MP3 files of a folder from the names of their folders"},
    {MORVANE_ANNULER, "morvane-annuler",
     "Retirer les \u00E9tiquettes ID3v1 ajout\u00E9es par une analyse de Morvane",
     "Take off the ID3v1 tags a Morvane run appended"},
};

// One image of an .ico file: its directory entry's size and bit depth, and its bytes.
struct IconImage {
  int width;  // 0 stands for 256, in the file as in the resource
  int bit_count;
  std::string bytes;
  bool operator==(const IconImage&) const = default;
};

unsigned Word(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

unsigned Dword(const std::string& bytes, size_t at) {
  return Word(bytes, at) | Word(bytes, at + 2) << 16;
}

// The images of an .ico file in its order: a 6-byte header, then 16 bytes an image.
std::vector<IconImage> IcoImages(const std::string& ico) {
  std::vector<IconImage> images;
  for (unsigned i = 0; i < Word(ico, 4); ++i) {
    const size_t entry = 6 + 16 * i;
    images.push_back({static_cast<unsigned char>(ico[entry]),
                      static_cast<int>(Word(ico, entry + 6)),
                      ico.substr(Dword(ico, entry + 12), Dword(ico, entry + 8))});
  }
  return images;
}

// An .exe opened for its resources only.
class ResourceFile {
 public:
  explicit ResourceFile(const std::string& path)
      : module_(::LoadLibraryExA(WindowsPath(path).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceFile() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;

  HMODULE module() const { return module_; }

  std::string Bytes(LPCWSTR type, LPCWSTR name) const {
    HRSRC found = ::FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    const void* data = ::LockResource(::LoadResource(module_, found));
    return std::string(static_cast<const char*>(data), ::SizeofResource(module_, found));
  }

  // The images of the icon group `1` (a 6-byte header, then 14 bytes an image, which names its
  // RT_ICON resource instead of giving its place in a file).
  std::vector<IconImage> IconImages() const {
    const std::string group = Bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
    std::vector<IconImage> images;
    for (unsigned i = 0; group.size() >= 6 && i < Word(group, 4); ++i) {
      const size_t entry = 6 + 14 * i;
      images.push_back({static_cast<unsigned char>(group[entry]),
                        static_cast<int>(Word(group, entry + 6)),
                        Bytes(RT_ICON, MAKEINTRESOURCEW(Word(group, entry + 12)))});
    }
    return images;
  }

 private:
  HMODULE module_;
};

TEST(ProgramResourcesTest, EachProgramCarriesTheIconRenderedFromTheSvgAtEverySize) {
  const std::vector<IconImage> ico = IcoImages(ReadFile(WindowsPath(MORVANE_ICON)));
  std::vector<int> widths;
  for (const IconImage& image : ico) widths.push_back(image.width);
  EXPECT_EQ(widths, (std::vector<int>{16, 24, 32, 48, 64, 128, 0}));
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    ResourceFile file(program.path);
    ASSERT_NE(file.module(), nullptr);
    EXPECT_TRUE(file.IconImages() == ico);
  }
}

// block: the language and code page, French's unless told.
std::string VersionText(const std::vector<char>& info, const char* key,
                        const char* block = "040C04B0") {
  const std::string query = std::string("\\StringFileInfo\\") + block + "\\" + key;
  wchar_t* text = nullptr;
  UINT length = 0;
  std::wstring wide_query(query.begin(), query.end());
  if (!::VerQueryValueW(info.data(), wide_query.c_str(), reinterpret_cast<void**>(&text),
                        &length) ||
      length == 0) {
    return "(none)";
  }
  std::wstring wide(text, length - 1);  // the length counts the final zero
  std::string utf8(wide.size() * 3, '\0');
  utf8.resize(::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                    utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr));
  return utf8;
}

TEST(ProgramResourcesTest, EachProgramTellsItsNameVersionAndPurpose) {
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(MORVANE_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::wstring path = [&] {
      std::string windows = WindowsPath(program.path);
      return std::wstring(windows.begin(), windows.end());
    }();
    DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(VersionText(info, "ProductName"), "Morvane");
    EXPECT_EQ(VersionText(info, "ProductVersion"), MORVANE_VERSION);
    EXPECT_EQ(VersionText(info, "FileVersion"), MORVANE_VERSION);
    EXPECT_EQ(VersionText(info, "OriginalFilename"), std::string(program.name) + ".exe");
    EXPECT_EQ(VersionText(info, "FileDescription"), program.description);
    EXPECT_EQ(VersionText(info, "FileDescription", "040904B0"), program.description_en);
    EXPECT_EQ(VersionText(info, "LegalCopyright"), "\u00A9 2026 The Morvane developers");
  }
}

// The icon's 32-px image as colour pixels, whatever handle holds it.
std::vector<char> IconPixels(HICON icon) {
  ICONINFO info = {};
  if (icon == nullptr || !::GetIconInfo(icon, &info)) return {};
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = 32;
  format.bmiHeader.biHeight = 32;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<char> pixels(32 * 32 * 4);
  HDC screen = ::GetDC(nullptr);
  int lines = ::GetDIBits(screen, info.hbmColor, 0, 32, pixels.data(), &format, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  if (lines != 32) return {};
  return pixels;
}

TEST(MorvaneWindowIconTest, TheWindowsClassShowsTheProgramsIcon) {
  // This test carries morvane.exe's resources: the window's class is registered here as there.
  TForm1 form;
  auto shown = reinterpret_cast<HICON>(::GetClassLongPtrW(form.handle(), GCLP_HICON));
  ASSERT_NE(shown, nullptr);

  ResourceFile file(MORVANE_EXE);
  HICON own = static_cast<HICON>(
      ::LoadImageW(file.module(), MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
  const std::vector<char> own_pixels = IconPixels(own);
  ::DestroyIcon(own);
  ASSERT_FALSE(own_pixels.empty());
  EXPECT_TRUE(IconPixels(shown) == own_pixels);
  // The system's plain program icon is another picture: the comparison tells them apart.
  EXPECT_FALSE(IconPixels(::LoadIconW(nullptr, IDI_APPLICATION)) == own_pixels);
}

}  // namespace
}  // namespace scan_test
