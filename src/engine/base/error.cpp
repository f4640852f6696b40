// The texts of codes, sizes and refusals in the language of the moment: the system's own
// message where it has one, the engine's wording for its own codes and for every refusal.
#include "engine/base/error.h"

#include <windows.h>

#include <array>

namespace vorn {

// The one definition of the language byte that language.h declares; it starts at 0, so every text
// reads as English until set_language is first called.
std::atomic<std::uint8_t> ui_language{0};

namespace {

// A code with the engine's own wording in both languages, which error_message prefers over the
// system's message for that code.
struct FixedMessage {
  std::uint32_t code;
  const char* english;
  const char* russian;
};

// Searched front to back by error_message, so the first entry with a code wins. Two codes may
// share one wording, as the pair that reads "operation is busy" does. The last two entries use the
// engine's own codes.
constexpr FixedMessage fixed_messages[] = {
    {2, "file not found", "файл не найден"},
    {3, "path not found", "путь не найден"},
    {5, "access denied", "нет доступа"},
    {32, "file is open in another program", "файл открыт в другой программе"},
    {33, "file is locked", "файл заблокирован"},
    {145, "folder is not empty", "папка не пуста"},
    {170, "operation is busy", "операция занята"},
    {997, "operation is busy", "операция занята"},
    {223, "too many objects to schedule for the next reboot",
     "слишком много объектов для удаления при следующей перезагрузке"},
    {303, "deletion is still pending", "удаление ещё не завершено"},
    {1224, "file is mapped into memory of another process", "файл отображён в память другого процесса"},
    {1314, "required privilege is not held", "не хватает привилегии"},
    {4350, "file is not present on the disk", "файл отсутствует на диске"},
    {code_outside_allowed_tree,
     "object is outside the allowed deletion tree or its safe location cannot be verified",
     "объект вне разрешённого дерева удаления или его безопасное расположение нельзя проверить"},
    {code_multiple_hard_links, "the file has multiple hard links; its owner, ACL and attributes are not modified",
     "у файла несколько жёстких ссылок: владелец, права и атрибуты не меняются"},
};

}  // namespace

Text system_message(std::uint32_t code) {
  // Without FORMAT_MESSAGE_ALLOCATE_BUFFER, a message longer than these 512 characters makes
  // FormatMessageW fail, and the result is then empty.
  std::array<wchar_t, 512> buffer{};
  // Language 0 lets the system choose the message's language. IGNORE_INSERTS leaves placeholders
  // such as %1 as they stand, since no arguments are passed.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                 buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
  // No message for this code: the empty text tells error_message to fall back to its numbered
  // form.
  if (n == 0) return {};
  Text text = wide_to_text(std::wstring_view(buffer.data(), n));
  // Trims the tail, e.g. "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.'))
    text.pop_back();
  return text;
}

Text error_message(std::uint32_t code) {
  // The fixed wording wins even where the system has its own message. tr picks the language at the
  // moment of the call.
  for (const auto& m : fixed_messages)
    if (m.code == code) return tr(m.english, m.russian);
  Text text = system_message(code);
  // Neither table nor system knows the code, e.g. "Windows error 12345".
  if (text.empty()) return format("Windows error {}", code);
  return text;
}

Text format_size(std::uint64_t bytes) {
  // Below 1024 the exact count is shown with no decimal, e.g. "1023 B".
  if (bytes < 1024) return format(tr("{} B", "{} Б"), bytes);
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
  // The size goes through a double, as a reader of the figure would expect; the division by
  // powers of 1024 is then exact, so the one decimal can be rounded exactly, ties to even.
  const auto whole = static_cast<unsigned __int128>(static_cast<double>(bytes));
  int divisions = 0;
  unsigned __int128 divisor = 1;
  // Finds the largest power of 1024, at most 1024^4, that does not exceed the size. Every size
  // from 1 TB up therefore stays in TB, and divisions is at least 1 here, so units[divisions - 1]
  // never reads before the table.
  while (divisions < 4 && whole >= divisor * 1024) {
    divisor *= 1024;
    ++divisions;
  }
  const unsigned __int128 scaled = whole * 10;
  unsigned __int128 tenths = scaled / divisor;
  const unsigned __int128 rest = scaled % divisor;
  // Rounds to tenths, half to even. For 1100 bytes: divisor 1024, scaled 11000, tenths 10, rest
  // 760. Since 760 * 2 > 1024, tenths becomes 11, giving "1.1 KB". For 1536 bytes the rest is 0,
  // giving "1.5 KB".
  if (rest * 2 > divisor || (rest * 2 == divisor && (tenths & 1))) ++tenths;
  const auto t = static_cast<std::uint64_t>(tenths);
  return format("{}.{} {}", t / 10, t % 10, units[divisions - 1]);
}

Text refusal_text(const Refusal& refusal) {
  // Each refusal kind has its own fixed wording. Only SystemLocation and UserProfile put their
  // location into the text.
  return std::visit(
      overloaded{
          [](const refusal::VolumeRoot&) -> Text {
            return tr("this is a volume root — removing it would erase the whole disk",
                      "это корень тома — удаление снесёт весь диск");
          },
          [](const refusal::SystemLocation& r) -> Text {
            return format(tr("{} is a system location and is on the deny list", "{} — системный каталог из списка запрещённых"),
                          r.location);
          },
          [](const refusal::UserProfile& r) -> Text {
            return format(tr("{} holds the user profile", "{} содержит профиль пользователя"), r.location);
          },
          [](const refusal::OwnFolder&) -> Text {
            return tr("this is where VORN itself lives", "это каталог самой программы VORN");
          },
          [](const refusal::SafetyLocationsUnresolved&) -> Text {
            return tr("Windows safety locations could not be resolved; removal is refused",
                      "не удалось определить защищённые каталоги Windows; удаление запрещено");
          },
      },
      refusal);
}

}  // namespace vorn
