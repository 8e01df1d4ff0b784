// A file name means the same file on every platform: hosts pass UTF-8, and on Windows it
// reaches the wide calls; names Windows keeps for devices are refused for saving there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/host.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace bufkit_test {
namespace {

namespace fs = std::filesystem;

fs::path FromUtf8(const std::string& name) {
  return fs::path(std::u8string(name.begin(), name.end()));
}

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::set<std::string> Utf8NamesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::u8string name = entry.path().filename().u8string();
    names.insert(std::string(name.begin(), name.end()));
  }
  return names;
}

const char* const kUtf8Names[] = {
    "caf\xc3\xa9.bin",                                       // café.bin
    "\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5.bin",  // данные.bin
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.bin",              // 日本語.bin
    "\xf0\x9f\x98\x80 smile.bin",                            // 😀 smile.bin, beyond the BMP
    "plain ascii.bin",
};

std::string DigestOfText(const std::string& text) {
  host.md5_begin();
  host.md5_readstring(text.c_str());
  host.md5_end();
  return host.md5_result();
}

// With BUFKIT_NAMES_DIR set, the files stay there, and the names passed are listed one a line
// in BUFKIT_NAMES_LIST, for check_file_names.cmake to look at them from the Linux side. On
// Windows, BUFKIT_EXPECT_CODE_PAGE says which ANSI code page the run is meant to have.
TEST(FileNamesTest, Utf8NamesNameTheSameFileForEveryExport) {
  const char* kept = std::getenv("BUFKIT_NAMES_DIR");
  std::unique_ptr<ScratchDir> scratch;
  if (kept == nullptr) scratch = std::make_unique<ScratchDir>();
  const fs::path dir = kept != nullptr ? fs::path(kept) : fs::path(scratch->root());
#if defined(_WIN32)
  if (const char* code_page = std::getenv("BUFKIT_EXPECT_CODE_PAGE")) {
    ASSERT_EQ(static_cast<UINT>(std::atoi(code_page)), GetACP())
        << "the locale of this code page is missing (see .ci/run)";
  }
#endif
  std::set<std::string> expected;
  for (const char* name : kUtf8Names) {
    SCOPED_TRACE(name);
    const std::u8string utf8_path = (dir / FromUtf8(name)).u8string();
    const std::string path(utf8_path.begin(), utf8_path.end());
    ScopedBuffer id;
    host.buffer_write_data(id, name);
    EXPECT_EQ(1, host.buffer_writetofile(id, path.c_str()));
    EXPECT_EQ(1, host.buffer_readfromfile(id, path.c_str()));
    EXPECT_EQ(name, Contents(id));
    host.md5_begin();
    EXPECT_EQ(1, host.md5_readfile(path.c_str()));
    host.md5_end();
    EXPECT_EQ(DigestOfText(name), host.md5_result());
    expected.insert(name);
  }
#if defined(_WIN32)
  // A host that passes ANSI text keeps working: a byte string that is not UTF-8 goes to the
  // ANSI calls as it is (here 0xE9, é in code page 1252).
  if (GetACP() == 1252) {
    const std::string ansi = (dir / "caf").string() + "\xe9-ansi.bin";
    const std::string as_utf8 = "caf\xc3\xa9-ansi.bin";
    ScopedBuffer id;
    host.buffer_write_data(id, as_utf8.c_str());
    EXPECT_EQ(1, host.buffer_writetofile(id, ansi.c_str()));
    EXPECT_EQ(1, host.buffer_readfromfile(id, ansi.c_str()));
    EXPECT_EQ(as_utf8, Contents(id));
    expected.insert(as_utf8);
  }
  // In code page 932 the second byte of a character may be '\\': 表 is 95 5C. It separates
  // nothing, so 表nul is a name of its own, not the device NUL.
  if (GetACP() == 932) {
    const std::string ansi = (dir / "").string() + "\x95\x5cnul";
    const std::string as_utf8 = "\xe8\xa1\xa8nul";
    ScopedBuffer id;
    host.buffer_write_data(id, as_utf8.c_str());
    EXPECT_EQ(1, host.buffer_writetofile(id, ansi.c_str()));
    EXPECT_EQ(1, host.buffer_readfromfile(id, ansi.c_str()));
    EXPECT_EQ(as_utf8, Contents(id));
    expected.insert(as_utf8);
  }
#endif
  EXPECT_EQ(expected, Utf8NamesIn(dir));
  if (const char* list = std::getenv("BUFKIT_NAMES_LIST")) {
    std::ofstream out(list, std::ios::binary);
    for (const std::string& name : expected) out << name << '\n';
  }
}

// Names Windows maps to a device, whatever the extension, case, trailing dots or spaces,
// and names that only look like one. The ports take the superscript digits too: ¹ ² ³ are
// U+00B9, U+00B2 and U+00B3.
const char* const kDeviceNames[] = {"nul.bin",
                                    "NUL",
                                    "aux.dat",
                                    "com1.txt",
                                    "CoN",
                                    "PRN",
                                    "lpt9.tar.gz",
                                    "nul.",
                                    "NUL  ",
                                    "Com5",
                                    "COM\xc2\xb9",
                                    "lpt\xc2\xb2.txt",
                                    "Com\xc2\xb3.log",
                                    "LPT\xc2\xb9 .x",
                                    "CONIN$",
                                    "conout$.txt",
                                    "CoNiN$.dat"};
const char* const kPlainNames[] = {
    "nul1.bin",        "connect.txt", "xnul.bin",     "com10.txt",       "auxiliary",
    "lpt.txt",         "conin.txt",   "conout$x.txt", "com\xc2\xb4.txt", "lpt\xc2\xb9\xc2\xb9",
    "com\xc2\xb9x.bin"};

TEST(FileNamesTest, DeviceNamesAreRefusedOnWindowsOnly) {
  ScratchDir dir;
  ScopedBuffer id;
  host.buffer_write_data(id, "kept");
  std::set<std::string> expected;
  for (const char* name : kDeviceNames) {
    SCOPED_TRACE(name);
    const std::string path = Utf8(fs::path(dir.root()) / FromUtf8(name));
#if defined(_WIN32)
    EXPECT_EQ(0, host.buffer_writetofile(id, path.c_str()));
#else
    EXPECT_EQ(1, host.buffer_writetofile(id, path.c_str()));
    expected.insert(name);
#endif
  }
#if defined(_WIN32)
  EXPECT_EQ(0, host.buffer_writetofile(id, (dir.root() + "/sub/prn.txt").c_str()));
#endif
  for (const char* name : kPlainNames) {
    SCOPED_TRACE(name);
    const std::string path = Utf8(fs::path(dir.root()) / FromUtf8(name));
    EXPECT_EQ(1, host.buffer_writetofile(id, path.c_str()));
    ScopedBuffer loaded;
    EXPECT_EQ(1, host.buffer_readfromfile(loaded, path.c_str()));
    EXPECT_EQ("kept", Contents(loaded));
    expected.insert(name);
  }
  EXPECT_EQ(expected, Utf8NamesIn(dir.root()));
}

#if defined(_WIN32)
// The names in a folder past MAX_PATH, and its removal with everything in it, through the
// \\?\ form and the system's own calls: the C++ library's cannot reach such a folder.
std::wstring LongForm(fs::path path) { return L"\\\\?\\" + path.make_preferred().wstring(); }

std::set<std::string> LongNamesIn(const fs::path& folder, bool remove = false) {
  std::set<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((LongForm(folder) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    names.insert(Utf8(fs::path(name)));
    if (!remove) continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      LongNamesIn(folder / name, true);
      RemoveDirectoryW(LongForm(folder / name).c_str());
    } else {
      DeleteFileW(LongForm(folder / name).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}
#else
std::set<std::string> LongNamesIn(const fs::path& folder) { return Utf8NamesIn(folder); }
#endif

// Folders deep enough that the temporary file's path (233 to 259 characters), or the path
// itself, passes MAX_PATH; a name so long that the temporary one must be shortened to fit;
// and on Windows the host's own \\?\ paths.
TEST(FileNamesTest, LongPathsSaveLoadAndDigest) {
  ScratchDir dir;
  const std::size_t root = dir.root().size();
  for (std::size_t folder_length : {240, 255, 300}) {
    SCOPED_TRACE(folder_length);
    fs::path folder = dir.root();
    for (std::size_t length = root; length < folder_length;) {
      const std::size_t part = std::min<std::size_t>(folder_length - length - 1, 120);
      folder /= std::string(part, static_cast<char>('a' + folder_length % 26));
      length += part + 1;
    }
#if defined(_WIN32)
    fs::path made = folder;
    std::vector<fs::path> missing;
    for (; !made.empty() && GetFileAttributesW(LongForm(made).c_str()) == INVALID_FILE_ATTRIBUTES;
         made = made.parent_path()) {
      missing.push_back(made);
    }
    for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
      ASSERT_TRUE(CreateDirectoryW(LongForm(*part).c_str(), nullptr));
    }
#else
    fs::create_directories(folder);
#endif
    const std::vector<std::string> names = {"file.bin", std::string(250, 'n'),
                                            // é 120 times: 240 bytes, cut between characters
                                            [] {
                                              std::string e;
                                              for (int i = 0; i < 120; ++i) e += "\xc3\xa9";
                                              return e;
                                            }()};
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(Utf8(folder / FromUtf8(name)));
#if defined(_WIN32)
    paths.push_back(Utf8(fs::path(LongForm(folder / "prefixed.bin"))));
#endif
    for (const std::string& path : paths) {
      SCOPED_TRACE(path.size());
      ScopedBuffer id, loaded;
      host.buffer_write_data(id, path.c_str());
      EXPECT_EQ(1, host.buffer_writetofile(id, path.c_str()));
      EXPECT_EQ(1, host.buffer_writetofile(id, path.c_str()));  // over the file, too
      EXPECT_EQ(1, host.buffer_readfromfile(loaded, path.c_str()));
      EXPECT_EQ(path, Contents(loaded));
      host.md5_begin();
      EXPECT_EQ(1, host.md5_readfile(path.c_str()));
      host.md5_end();
      EXPECT_EQ(DigestOfText(path), host.md5_result());
    }
    std::set<std::string> expected;
    for (const std::string& path : paths) expected.insert(Utf8(FromUtf8(path).filename()));
    EXPECT_EQ(expected, LongNamesIn(folder));
  }
#if defined(_WIN32)
  LongNamesIn(dir.root(), true);
#endif
}

}  // namespace
}  // namespace bufkit_test
