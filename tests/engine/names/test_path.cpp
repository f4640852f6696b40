/*
 * Tests the path layer. normalise_path turns user input either into a pair of a long form starting
 * with \\?\, for Windows calls, and a display form for people, or into a PathError. Tables cover
 * absolute, long, UNC and relative forms, with relative ones resolved against a current directory
 * set by the CurrentDirectory guard, and a seeded random run checks the pair's invariants. The
 * helpers it builds on, lexical cleaning, root lengths, reserved names, volume roots, comparison,
 * joining, splitting and the display key, are tested one by one, along with the error text in both
 * languages.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <random>

#include "engine/base/language.h"
#include "engine/names/path.h"

using namespace vorn;

namespace {

struct Accepted {
  std::wstring input;
  std::wstring long_path;
  std::wstring display_path;
};

struct Refused {
  std::wstring input;
  PathError error;
};

void expect_pair(const Accepted& c) {
  SCOPED_TRACE(wide_to_text(c.input));
  auto got = normalise_path(c.input);
  ASSERT_TRUE(got) << path_error_name(got.error());
  EXPECT_EQ(got->long_path, c.long_path);
  EXPECT_EQ(got->display_path, c.display_path);
}

void expect_error(const Refused& c) {
  SCOPED_TRACE(wide_to_text(c.input));
  auto got = normalise_path(c.input);
  ASSERT_FALSE(got) << wide_to_text(got->long_path);
  EXPECT_EQ(got.error(), c.error);
}

// Runs a test body with the process's current directory set, and puts it back afterwards.
class CurrentDirectory {
 public:
  // Sets the process-wide current directory that normalise_path uses for relative input; the old
  // one is saved first and restored by the destructor, so the tests that follow see the directory
  // they had before.
  explicit CurrentDirectory(const wchar_t* dir) {
    wchar_t buf[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, buf);
    saved_ = buf;
    EXPECT_TRUE(SetCurrentDirectoryW(dir));
  }
  ~CurrentDirectory() { SetCurrentDirectoryW(saved_.c_str()); }

 private:
  std::wstring saved_;
};

}  // namespace

TEST(NormalisePath, AbsoluteForms) {
  // ".." never climbs above the root, so C:\a\..\.. stays C:\. Slashes become backslashes, doubled
  // separators and "." are dropped, a trailing separator and the drive letter's case are kept, and
  // a bare "C:" means the root. UNC paths go under \\?\UNC\, and ".." stops at the share.
  const Accepted cases[] = {
      {L"C:", L"\\\\?\\C:\\", L"C:\\"},
      {L"C:\\", L"\\\\?\\C:\\", L"C:\\"},
      {L"C:\\a\\..\\..", L"\\\\?\\C:\\", L"C:\\"},
      {L"C:/a//b/./c/", L"\\\\?\\C:\\a\\b\\c\\", L"C:\\a\\b\\c\\"},
      {L"C:\\a\\..\\..\\b", L"\\\\?\\C:\\b", L"C:\\b"},
      {L"c:\\Data\\old", L"\\\\?\\c:\\Data\\old", L"c:\\Data\\old"},
      {L"\\\\srv\\share", L"\\\\?\\UNC\\srv\\share", L"\\\\srv\\share"},
      {L"\\\\srv\\share\\..\\x", L"\\\\?\\UNC\\srv\\share\\x", L"\\\\srv\\share\\x"},
      {L"\\\\\\srv\\share", L"\\\\?\\UNC\\srv\\share", L"\\\\srv\\share"},
      {L"\\\\srv\\share\\dir\\", L"\\\\?\\UNC\\srv\\share\\dir\\", L"\\\\srv\\share\\dir\\"},
      // Long forms go to Windows unchanged; their display form is cleaned without resolving "..".
      {L"\\\\?\\c:\\Temp\\.\\x", L"\\\\?\\c:\\Temp\\.\\x", L"c:\\Temp\\x"},
      {L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b", L"C:\\a\\..\\b"},
      {L"\\\\?\\unc\\srv\\share", L"\\\\?\\unc\\srv\\share", L"\\\\srv\\share"},
      {L"\\\\?\\UNC\\srv\\", L"\\\\?\\UNC\\srv\\", L"\\\\srv\\"},
      // Reserved names and trailing dots survive: only the long form can reach them.
      {L"C:\\dir\\CON", L"\\\\?\\C:\\dir\\CON", L"C:\\dir\\CON"},
      {L"C:\\dir\\name. ", L"\\\\?\\C:\\dir\\name. ", L"C:\\dir\\name. "},
  };
  for (const auto& c : cases) expect_pair(c);
}

TEST(NormalisePath, RefusedForms) {
  // An embedded NUL is reported as InvalidUtf16; the string is built with an explicit length of 6
  // so the NUL is part of it. A long UNC form needs a separator after its server and a short one
  // needs a share name. A long drive form needs the separator after the colon, a colon inside a
  // component is refused, and forward slashes don't start a UNC path.
  const Refused cases[] = {
      {L"", PathError::Empty},
      {std::wstring(L"C:\\a\0b", 6), PathError::InvalidUtf16},
      {L"\\\\?\\UNC\\srv", PathError::IncompleteUnc},
      {L"\\\\?\\UNC\\", PathError::IncompleteUnc},
      {L"\\\\?\\UNC\\srv\\sh|re", PathError::ForbiddenCharacters},
      {L"\\\\srv", PathError::IncompleteUnc},
      {L"\\\\srv\\", PathError::IncompleteUnc},
      {L"\\\\srv\\\\\\", PathError::IncompleteUnc},
      {L"\\\\srv\\sh:re", PathError::ForbiddenCharacters},
      {L"\\\\.\\PhysicalDrive0", PathError::DevicePath},
      {L"\\\\?\\Volume{12345678-1234-1234-1234-123456789abc}\\", PathError::DevicePath},
      {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1", PathError::DevicePath},
      {L"\\\\?\\C:", PathError::DevicePath},
      {L"\\\\?\\C:\\a?b", PathError::ForbiddenCharacters},
      {L"\\Windows", PathError::NotResolvable},
      {L"\\", PathError::NotResolvable},
      {L"C:\\a|b", PathError::ForbiddenCharacters},
      {L"C:\\a?", PathError::ForbiddenCharacters},
      {L"C:\\a:b", PathError::ForbiddenCharacters},
      {L"C:\\a\tb", PathError::ForbiddenCharacters},
      {L"C:\\\"quoted\"", PathError::ForbiddenCharacters},
      {L"rel*", PathError::ForbiddenCharacters},
      {L"//server/share", PathError::NotResolvable},
  };
  for (const auto& c : cases) expect_error(c);
}

TEST(NormalisePath, RelativeFormsResolveAgainstCurrentDirectories) {
  CurrentDirectory cd(L"C:\\windows");
  // Relative input resolves against C:\windows. "C:system32" is drive-relative, and a leading "/"
  // is rooted on the current drive, so "/Windows" becomes C:\Windows.
  const Accepted cases[] = {
      {L"system32", L"\\\\?\\C:\\windows\\system32", L"C:\\windows\\system32"},
      {L".\\a\\..\\b\\", L"\\\\?\\C:\\windows\\b\\", L"C:\\windows\\b\\"},
      {L"..\\x", L"\\\\?\\C:\\x", L"C:\\x"},
      {L"C:system32", L"\\\\?\\C:\\windows\\system32", L"C:\\windows\\system32"},
      {L"/Windows", L"\\\\?\\C:\\Windows", L"C:\\Windows"},
      {L"x", L"\\\\?\\C:\\windows\\x", L"C:\\windows\\x"},
  };
  for (const auto& c : cases) expect_pair(c);

  // `a:b` is a drive-relative path on drive A, not a stream name.
  auto other_drive = normalise_path(L"a:b");
  ASSERT_TRUE(other_drive);
  // Only a case-insensitive match is checked, so this test doesn't fix the letter's case.
  EXPECT_EQ(CompareStringOrdinal(other_drive->display_path.c_str(), -1, L"A:\\b", -1, TRUE), CSTR_EQUAL);
}

TEST(NormalisePath, FullPathNameUsesTwoCalls) {
  CurrentDirectory cd(L"C:\\windows");
  // Resolved against the current directory set above; empty input can't be resolved.
  EXPECT_EQ(full_path_name(L"x\\y").value(), L"C:\\windows\\x\\y");
  EXPECT_EQ(full_path_name(L"").error(), PathError::NotResolvable);
}

TEST(NormalisePath, OverLongAndOddInputsNeverCrash) {
  // 40003 units, far past MAX_PATH, and the display form keeps every one of them.
  const std::wstring huge_absolute = L"C:\\" + std::wstring(40000, L'a');
  auto a = normalise_path(huge_absolute);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->display_path.size(), huge_absolute.size());

  const std::wstring huge_relative(40000, L'b');
  // Relative input this long may be refused, so the long prefix is checked only if it is accepted.
  auto r = normalise_path(huge_relative);
  if (r) {
    EXPECT_TRUE(r->long_path.starts_with(L"\\\\?\\"));
  }

  // A lone surrogate is not a NUL: the path is kept, surrogate and all.
  const std::wstring lone = std::wstring(L"C:\\x") + wchar_t(0xD800);
  auto s = normalise_path(lone);
  ASSERT_TRUE(s);
  // Unlike a NUL, which gives InvalidUtf16, an unpaired surrogate is accepted.
  EXPECT_EQ(s->display_path, lone);
}

TEST(NormalisePath, RandomInputsKeepTheInvariants) {
  CurrentDirectory cd(L"C:\\windows");
  // Separators, colon, question mark, dot, the letters of drive and UNC prefixes, blank, quote,
  // NUL, both surrogate halves and a Cyrillic letter. Backslash and dot appear twice, so they are
  // drawn twice as often.
  const wchar_t alphabet[] = {L'\\', L'/', L':', L'?', L'.', L'a', L'C', L'U', L'N', L'c', L' ', L'"',
                              L'\0', L'*', wchar_t(0xD800), wchar_t(0xDC00), L'\u0436', L'x', L'\\', L'.'};
  // A fixed seed makes the 4000 inputs the same on every run.
  std::mt19937 rng(20261216);
  std::uniform_int_distribution<int> length(0, 12);
  std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 1);
  int accepted = 0;
  for (int n = 0; n < 4000; ++n) {
    std::wstring input;
    const int len = length(rng);
    for (int k = 0; k < len; ++k) input.push_back(alphabet[pick(rng)]);
    auto got = normalise_path(input);
    if (!got) continue;
    ++accepted;
    SCOPED_TRACE(wide_to_text(input));
    EXPECT_TRUE(got->long_path.starts_with(L"\\\\?\\"));
    EXPECT_FALSE(got->display_path.starts_with(L"\\\\?\\"));
    // Normalising the display form again must give the same pair. Long-form input is skipped
    // because its display form keeps "..": \\?\C:\a\..\b displays as C:\a\..\b, which normalises
    // to C:\b.
    if (!input.starts_with(L"\\\\?\\")) {
      auto again = normalise_path(got->display_path);
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *got);
    }
  }
  // Enough inputs must be accepted for the invariants to have been checked at all.
  EXPECT_GT(accepted, 100);
}

TEST(LexicalNormalise, Examples) {
  // With resolve set, ".." removes the previous component but never a root or server: \\srv\..\x
  // gives \\srv\x, and the relative a\..\..\b gives b. When nothing is left, the result is empty,
  // trailing separator included. With resolve off, ".." is kept.
  struct Case {
    std::wstring in;
    bool resolve;
    std::wstring out;
  } cases[] = {
      {L"C:", true, L"C:\\"},
      {L"C:\\", true, L"C:\\"},
      {L"C:/a//b/./c/", true, L"C:\\a\\b\\c\\"},
      {L"C:\\a\\..\\..\\b", true, L"C:\\b"},
      {L"\\\\srv\\share\\..\\x", true, L"\\\\srv\\share\\x"},
      {L"\\\\srv\\..\\x", true, L"\\\\srv\\x"},
      {L"\\\\\\srv\\share", true, L"\\\\srv\\share"},
      {L"a\\..\\..\\b", true, L"b"},
      {L"C:\\a\\..\\b", false, L"C:\\a\\..\\b"},
      {L"a\\..\\", true, L""},
      {L"\\\\", true, L"\\\\"},
      {L"", true, L""},
  };
  for (const auto& c : cases) EXPECT_EQ(lexical_normalise(c.in, c.resolve), c.out) << wide_to_text(c.in);
}

TEST(RootPrefix, Lengths) {
  // A long UNC prefix ends after the server, so \\?\UNC\srv\share\x gives 8 + "srv\" = 12, while a
  // short UNC prefix runs through the share: \\srv\share\a gives 2 + "srv\share\" = 12. A long
  // drive path counts only \\?\, which is 4; C:\x counts 3, a bare C: counts 2, and input without
  // a drive colon has no root.
  struct Case {
    std::wstring in;
    std::optional<size_t> len;
  } cases[] = {
      {L"\\\\?\\UNC\\srv\\share\\x", 12}, {L"\\\\?\\unc\\srv", 11}, {L"\\\\?\\C:\\x", 4},
      {L"\\\\srv\\share\\a", 12},        {L"\\\\srv\\share", 11},   {L"\\\\", 2},
      {L"C:\\x", 3},                     {L"C:", 2},                 {L"Cx", std::nullopt},
      {L"C", std::nullopt},              {L"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(root_prefix_len(c.in), c.len) << wide_to_text(c.in);
}

TEST(ReservedNames, Table) {
  // Matching ignores case, and a name stays reserved with an extension or with blanks before the
  // dot. COM and LPT take a single digit, including the superscripts ¹ and ³.
  const std::wstring reserved[] = {L"con", L"CON.txt", L"Con .log", L"COM0", L"lpt\u00b9", L"nul", L"AUX",
                                   L"prn.", L"clock$", L"CONIN$", L"conout$.x", L"COM9", L"lpt\u00b3"};
  // These don't match: a leading blank, a "$" after CON, an accented lookalike letter, an extra
  // prefix or suffix, a bare COM, two digits, or the superscript ⁴.
  const std::wstring ordinary[] = {L"COM10", L"CONX", L"CON$", L"xcon", L"COM", L"LPT\u00b4", L" CON", L"",
                                   L"C\u00d3N", L"aux_"};
  for (const auto& name : reserved) EXPECT_TRUE(is_reserved_name(name)) << wide_to_text(name);
  for (const auto& name : ordinary) EXPECT_FALSE(is_reserved_name(name)) << wide_to_text(name);
}

TEST(ReservedNames, FirstReservedComponentOfLongPath) {
  // The first reserved component from the left is returned, as narrow text.
  EXPECT_EQ(find_reserved_component(L"\\\\?\\C:\\data\\aux.txt\\inner"), "aux.txt");
  EXPECT_EQ(find_reserved_component(L"\\\\?\\C:\\CON\\NUL"), "CON");
  EXPECT_EQ(find_reserved_component(L"\\\\?\\UNC\\srv\\nul\\x"), "nul");  // the share is a component
  EXPECT_EQ(find_reserved_component(L"\\\\?\\C:\\plain\\file"), std::nullopt);
}

TEST(VolumeRoot, Table) {
  EXPECT_TRUE(is_volume_root(L"C:\\"));
  EXPECT_TRUE(is_volume_root(L"\\\\srv\\share"));
  EXPECT_TRUE(is_volume_root(L"\\\\srv\\share\\"));
  EXPECT_FALSE(is_volume_root(L"C:\\x"));
  EXPECT_FALSE(is_volume_root(L"\\\\srv\\share\\x"));
  // A drive letter alone is not a root; a share is one with or without its trailing separator.
  EXPECT_FALSE(is_volume_root(L"C:"));
  EXPECT_FALSE(is_volume_root(L"\\\\srv"));
}

// Only the drive letter may differ in case: every other unit names an entry, and entries may
// differ in nothing but letter case.
TEST(SamePath, OnlyTheDriveLetterIgnoresCase) {
  const struct {
    const wchar_t *a, *b;
    bool same;
  } cases[] = {
      {L"\\\\?\\c:\\dir\\f.txt", L"\\\\?\\C:\\dir\\f.txt", true},
      {L"c:\\dir", L"C:\\dir", true},
      {L"\\\\?\\C:\\dir", L"\\\\?\\C:\\Dir", false},
      {L"\\\\?\\c:\\d", L"\\\\?\\D:\\d", false},
      {L"\\\\?\\c:\\dir", L"C:\\dir\\xx", false},
      {L"\\\\?\\UNC\\srv\\s", L"\\\\?\\UNC\\SRV\\s", false},
      {L"", L"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.a) + " / " + wide_to_text(c.b));
    EXPECT_EQ(same_path(c.a, c.b), c.same);
  }
}

TEST(JoinChild, AppendsToBothForms) {
  const PathPair root{L"\\\\?\\C:\\", L"C:\\"};
  // No second separator is added after a parent that already ends in one, so the root gives
  // \\?\C:\dir.
  const PathPair dir = join_child(root, L"dir");
  EXPECT_EQ(dir.long_path, L"\\\\?\\C:\\dir");
  EXPECT_EQ(dir.display_path, L"C:\\dir");
  EXPECT_EQ(join_child(dir, L"f.txt").display_path, L"C:\\dir\\f.txt");
  // An empty parent gives the bare component with no leading separator.
  EXPECT_EQ(append_component(L"", L"x"), L"x");
}

TEST(SplitParent, FolderAndNameOfALongPath) {
  const struct {
    const wchar_t* long_path;
    std::optional<ParentAndName> split;
  } cases[] = {
      {L"\\\\?\\C:\\dir\\file", ParentAndName{L"\\\\?\\C:\\dir", L"file"}},
      {L"\\\\?\\C:\\file", ParentAndName{L"\\\\?\\C:\\", L"file"}},
      {L"\\\\?\\UNC\\srv\\share\\dir\\file", ParentAndName{L"\\\\?\\UNC\\srv\\share\\dir", L"file"}},
      {L"\\\\?\\unc\\srv\\share\\file", ParentAndName{L"\\\\?\\unc\\srv\\share\\", L"file"}},
      {L"\\\\?\\C:\\", std::nullopt},
      // A trailing separator names the same folder.
      {L"\\\\?\\C:\\dir\\", ParentAndName{L"\\\\?\\C:\\", L"dir"}},
      {L"\\\\?\\C:\\a\\dir\\\\", ParentAndName{L"\\\\?\\C:\\a", L"dir"}},
      {L"\\\\?\\UNC\\srv\\share\\", std::nullopt},
      {L"\\\\?\\UNC\\srv\\share", std::nullopt},
      {L"\\\\?\\UNC\\srv", std::nullopt},
      {L"C:\\dir\\file", std::nullopt},
      {L"\\\\.\\C:\\dir\\file", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.long_path));
    EXPECT_EQ(split_parent(c.long_path), c.split);
  }
}

TEST(DisplayForm, DeduplicationKey) {
  // Trailing separators are trimmed except on a drive root; a share root loses its separator too,
  // and a long form is shown cleaned.
  EXPECT_EQ(display_form(L"C:\\dir\\\\"), L"C:\\dir");
  EXPECT_EQ(display_form(L"C:\\"), L"C:\\");
  EXPECT_EQ(display_form(L"\\\\srv\\share\\"), L"\\\\srv\\share");
  EXPECT_EQ(display_form(L"\\\\?\\C:\\a\\.\\b\\"), L"C:\\a\\b");
  // A path that does not normalise keys as itself, trailing backslashes trimmed.
  EXPECT_EQ(display_form(L"\\\\srv\\\\"), L"\\\\srv");
}

TEST(PathErrorText, BothLanguages) {
  // The language is set directly here and put back to English at the end, for the tests that
  // follow.
  set_language(UiLanguage::English);
  EXPECT_EQ(path_error_text(PathError::Empty), "empty path");
  EXPECT_EQ(path_error_text(PathError::DevicePath), "device paths (\\\\.\\...) are not allowed");
  EXPECT_EQ(path_error_text(PathError::ForbiddenCharacters),
            "path contains characters that names cannot have (* ? \" < > | :)");
  set_language(UiLanguage::Russian);
  EXPECT_EQ(path_error_text(PathError::IncompleteUnc), "неполный UNC-путь: нужно указать имя общей папки");
  EXPECT_EQ(path_error_text(PathError::ForbiddenCharacters),
            "в пути есть символы, которых не бывает в именах (* ? \" < > | :)");
  set_language(UiLanguage::English);
}
