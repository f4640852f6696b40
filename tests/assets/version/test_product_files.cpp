// What Windows reads of each file of the product before running any of its code: the version
// resource (Explorer's Properties, Task Manager, Windows Installer) and the application
// manifest (run level, supported systems, long paths, DPI awareness), read back from dist/ as
// a user copies it, and the programs started with them.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/base/owned.h"
#include "engine/base/text.h"
#include "product/version.h"
#include "support/scratch.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Finds the product file as copied to the distribution folder, starting from the test program's
// folder. DIST_FROM_TEST is joined by literal concatenation, so it must expand to a wide string
// literal.
std::wstring dist_file(std::wstring_view name) {
  return program_folder() + L"\\" DIST_FROM_TEST L"\\" + std::wstring(name);
}

// Says which checks each product file gets: whether it carries a manifest resource, and whether
// that manifest asks for per-monitor DPI awareness.
struct ProductFile {
  const wchar_t* name;
  bool has_manifest;
  bool per_monitor_dpi;
};
// Both programs carry manifests, but only vorn-app.exe is per-monitor aware; the library has no
// manifest.
constexpr ProductFile product_files[] = {
    {L"vorn.exe", true, false}, {L"vorn-app.exe", true, true}, {L"vorn_shell.dll", false, false}};

class VersionInfo {
 public:
  // An empty block stands for a file without a version resource. Size 0 or a failed read leaves
  // the block empty, and present() reports that.
  explicit VersionInfo(const std::wstring& file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return;
    block_.resize(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block_.data())) block_.clear();
  }
  bool present() const { return !block_.empty(); }
  std::optional<VS_FIXEDFILEINFO> fixed() const {
    void* data = nullptr;
    UINT length = 0;
    // The root query gives the fixed part; an answer shorter than the structure counts as absent.
    if (!VerQueryValueW(block_.data(), L"\\", &data, &length) || length < sizeof(VS_FIXEDFILEINFO)) return std::nullopt;
    return *static_cast<const VS_FIXEDFILEINFO*>(data);
  }
  // A string of the US English, Unicode table, the one the translation list names.
  std::string string(const wchar_t* name) const {
    void* data = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    // Returns empty when the value is missing or empty, so a comparison with the expected text
    // fails in either case.
    if (!VerQueryValueW(block_.data(), path.c_str(), &data, &length) || length == 0) return {};
    return wide_to_text(static_cast<const wchar_t*>(data));
  }
  std::vector<DWORD> translations() const {
    void* data = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", &data, &length)) return {};
    const auto* pairs = static_cast<const WORD*>(data);
    std::vector<DWORD> out;
    // Each translation is a language WORD followed by a code-page WORD, packed with the language
    // in the high half. For example, 0x0409 and 0x04B0 give 0x040904B0, the name of the table that
    // string() reads. The loop bound ignores a trailing odd WORD.
    for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) out.push_back(MAKELONG(pairs[i + 1], pairs[i]));
    return out;
  }

 private:
  std::vector<BYTE> block_;
};

// The activation context that the loader makes from a program's manifest resource.
using ActivationContext = Owned<HANDLE, -1, ReleaseActCtx>;

// Resource ID 1 is the program's manifest. A file without one yields an invalid context, which the
// manifest test expects of the library.
ActivationContext manifest_context(const std::wstring& file) {
  ACTCTXW request{};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = file.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(1);
  return ActivationContext(CreateActCtxW(&request));
}

std::wstring setting(const ActivationContext& context, const wchar_t* space, const wchar_t* name) {
  wchar_t value[128] = {};
  SIZE_T written = 0;
  // A failed query, such as one for a setting the manifest leaves out, gives an empty text; this
  // matches the empty expectation for files without that setting.
  if (!QueryActCtxSettingsW(0, context.get(), space, name, value, std::size(value), &written)) return {};
  return value;
}

// The compatibility list as Windows 10 and Wine give it: each element also carries the highest
// version tested (the MinGW-w64 headers still describe the shorter element of Windows 7).
struct CompatibilityElement {
  GUID id;
  ACTCTX_COMPATIBILITY_ELEMENT_TYPE type;
  ULONGLONG max_version_tested;
};
// Mirrors the layout the query writes into the buffer: a count, then the elements, of which at
// most eight are described here.
struct CompatibilityInformation {
  DWORD count;
  CompatibilityElement elements[8];
};

constexpr const wchar_t* settings_2016 = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
constexpr const wchar_t* settings_2005 = L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";

struct Run {
  DWORD code = 0;
  std::string output;
};

// Starts exe with stdout and stderr joined into one pipe and gathers all it writes until it exits.
// If the start fails, the result stays at code 0 with no output, and the test is marked failed.
Run run(const std::wstring& exe, const std::wstring& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  EXPECT_TRUE(CreatePipe(&read, &write, &inherit, 1 << 16));
  KernelHandle ours(read), theirs(write);
  // The read end stays ours alone; only the write end is inherited by the child.
  SetHandleInformation(ours.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = theirs.get();
  PROCESS_INFORMATION info{};
  std::wstring line = L"\"" + exe + L"\" " + arguments;
  Run result;
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
    ADD_FAILURE() << "could not start " << wide_to_text(exe) << ": " << GetLastError();
    return result;
  }
  const KernelHandle thread(info.hThread), process(info.hProcess);
  // Our copy of the write end is closed once the child holds its own. ReadFile then reports the
  // end when the child exits instead of waiting forever.
  theirs.reset();
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(ours.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) result.output.append(chunk, got);
  // Waits up to 30 seconds after the output ends, then reads the exit code.
  EXPECT_EQ(WaitForSingleObject(process.get(), 30'000), WAIT_OBJECT_0);
  GetExitCodeProcess(process.get(), &result.code);
  return result;
}

}  // namespace

TEST(VersionResource, EachFileSaysTheProjectVersionAndWhatItIs) {
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(product::version, "%u.%u.%u", &major, &minor, &patch), 3) << product::version;
  for (const auto& file : product_files) {
    SCOPED_TRACE(wide_to_text(file.name));
    const VersionInfo info(dist_file(file.name));
    ASSERT_TRUE(info.present());
    const auto fixed = info.fixed();
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Major and minor fill the high DWORD; patch and a zero fourth part fill the low one. For
    // example, 1.4.2 gives 0x00010004 and 0x00020000.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(minor, major));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, patch));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    // A name ending in .dll must be typed as a library, and every other name as an application.
    EXPECT_EQ(fixed->dwFileType, std::wstring_view(file.name).ends_with(L".dll") ? DWORD{VFT_DLL} : DWORD{VFT_APP});
    // Expects exactly one translation, US English with Unicode, which is the table that string()
    // reads.
    EXPECT_EQ(info.translations(), std::vector<DWORD>{0x040904B0});
    EXPECT_EQ(info.string(L"ProductName"), "VORN");
    EXPECT_EQ(info.string(L"ProductVersion"), product::version);
    EXPECT_EQ(info.string(L"FileVersion"), product::version);
    EXPECT_EQ(info.string(L"OriginalFilename"), wide_to_text(file.name));
    EXPECT_EQ(info.string(L"CompanyName"), "dovrel prod.");
    EXPECT_EQ(info.string(L"LegalCopyright"), "Copyright (C) dovrel prod.");
    EXPECT_TRUE(info.string(L"FileDescription").starts_with("VORN"));
  }
}

TEST(Manifest, TheProgramsRunAsInvokerOnEverySystemUpToWindows11WithLongPaths) {
  for (const auto& file : product_files) {
    SCOPED_TRACE(wide_to_text(file.name));
    const std::wstring path = dist_file(file.name);
    const ActivationContext context = manifest_context(path);
    if (!file.has_manifest) {
      EXPECT_FALSE(context) << "a library takes the manifest of the program that loads it";
      continue;
    }
    ASSERT_TRUE(context) << "the loader cannot read the manifest: " << GetLastError();

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    // The requested run level must be as-invoker without UI access, so starting the programs never
    // asks for elevation.
    ASSERT_TRUE(QueryActCtxW(0, context.get(), nullptr, RunlevelInformationInActivationContext, &level, sizeof level,
                             nullptr));
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_FALSE(level.UiAccess);

    alignas(8) BYTE buffer[1024] = {};
    // Reads the compatibility list into an aligned byte buffer and views it through the layout
    // above.
    ASSERT_TRUE(QueryActCtxW(0, context.get(), nullptr, CompatibilityInformationInActivationContext, buffer,
                             sizeof buffer, nullptr));
    const auto* compatibility = reinterpret_cast<const CompatibilityInformation*>(buffer);
    std::vector<std::wstring> systems;
    for (DWORD i = 0; i < compatibility->count; ++i) {
      const auto& element = compatibility->elements[i];
      // Only operating-system elements count; they are compared as GUID texts in manifest order.
      if (element.type != ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) continue;
      wchar_t text[40] = {};
      StringFromGUID2(element.id, text, 40);
      systems.push_back(text);
    }
    EXPECT_EQ(systems, (std::vector<std::wstring>{L"{E2011457-1546-43C5-A5FE-008DEEE3D3F0}",
                                                  L"{35138B9A-5D96-4FBD-8E2D-A2440225F93A}",
                                                  L"{4A2F28E3-53B9-4441-BA9C-D69D4A4A6E38}",
                                                  L"{1F676C76-80E1-4239-95BB-83D0F6D0DA78}",
                                                  L"{8E0F7A12-BFB3-4FE8-B9A5-48FD50A15A9A}"}))
        << "Vista, 7, 8, 8.1, and 10 and 11";

    EXPECT_EQ(setting(context, settings_2016, L"longPathAware"), L"true");
    // Only vorn-app.exe declares DPI settings, in both the 2016 and 2005 forms; for the other
    // files these queries come back empty.
    EXPECT_EQ(setting(context, settings_2016, L"dpiAwareness"), file.per_monitor_dpi ? L"PerMonitorV2, PerMonitor" : L"");
    EXPECT_EQ(setting(context, settings_2005, L"dpiAware"), file.per_monitor_dpi ? L"true/pm" : L"");
  }
}

TEST(Manifest, TheProgramsStartWithTheirs) {
  const auto version = run(dist_file(L"vorn.exe"), L"--version");
  EXPECT_EQ(version.code, 0u) << version.output;
  // The program must print exactly its name and version followed by CRLF, and end with 0.
  EXPECT_EQ(version.output, format("VORN {}\r\n", product::version));
  // A dialog line without a head: the program parses it and ends with 2 before any window.
  const auto dialog = run(dist_file(L"vorn-app.exe"), L"--dialog --tone warning");
  EXPECT_EQ(dialog.code, 2u) << dialog.output;
}
