/*
 * Checks the user-facing texts that depend on the global ui_language byte. It covers error_message
 * for fixed codes, for system texts and for the numeric fallback, format_size across unit steps,
 * refusal_text for each refusal kind, and reduce_hresult. The LanguageByte guard sets the byte for
 * one scope and stores 0 on exit, so a test that switches to Russian does not carry it into the
 * next test.
 */
#include <gtest/gtest.h>

#include "engine/base/error.h"

using namespace vorn;

namespace {
// Sets the language byte for one test and puts English back afterwards.
struct LanguageByte {
  explicit LanguageByte(std::uint8_t value) { ui_language.store(value); }
  ~LanguageByte() { ui_language.store(0); }
};
}  // namespace

TEST(ErrorMessage, FixedTextsInBothLanguages) {
  // Codes 170 and 997 share one text, so the table is keyed by code and a message may repeat.
  struct Case {
    std::uint32_t code;
    const char* english;
    const char* russian;
  } cases[] = {
      {2, "file not found", "файл не найден"},
      {5, "access denied", "нет доступа"},
      {32, "file is open in another program", "файл открыт в другой программе"},
      {170, "operation is busy", "операция занята"},
      {997, "operation is busy", "операция занята"},
      {223, "too many objects to schedule for the next reboot",
       "слишком много объектов для удаления при следующей перезагрузке"},
      {1314, "required privilege is not held", "не хватает привилегии"},
      {0xE0A50001, "object is outside the allowed deletion tree or its safe location cannot be verified",
       "объект вне разрешённого дерева удаления или его безопасное расположение нельзя проверить"},
      {0xE0A50002, "the file has multiple hard links; its owner, ACL and attributes are not modified",
       "у файла несколько жёстких ссылок: владелец, права и атрибуты не меняются"},
  };
  // Every code is checked under values 0, 1 and 2 in separate scopes, so each guard puts 0 back
  // before the next guard sets its value.
  for (const auto& c : cases) {
    {
      LanguageByte en(0);
      EXPECT_EQ(error_message(c.code), c.english);
    }
    {
      LanguageByte ru(1);
      EXPECT_EQ(error_message(c.code), c.russian);
    }
    {
      LanguageByte other(2);  // anything but 1 is English
      EXPECT_EQ(error_message(c.code), c.english);
    }
  }
}

TEST(ErrorMessage, SystemTextWithoutTrailingStopOrBreak) {
  const Text text = error_message(87);  // ERROR_INVALID_PARAMETER, not in the fixed table
  ASSERT_FALSE(text.empty());
  // rfind at position 0 is a prefix test: the text must not start with the fallback, which shows
  // the system's own message was used.
  EXPECT_NE(text.rfind("Windows error", 0), 0u) << text;
  const char last = text.back();
  // The system text must end with none of the four characters checked.
  EXPECT_TRUE(last != '.' && last != '\n' && last != '\r' && last != ' ') << text;
}

TEST(ErrorMessage, UnknownCodeFallsBackInBothLanguages) {
  // A code with neither a fixed text nor a system text prints in decimal, and it stays English
  // under Russian too. 0xE0A50003 prints as 3768909827.
  EXPECT_EQ(error_message(12345), "Windows error 12345");
  LanguageByte ru(1);
  EXPECT_EQ(error_message(12345), "Windows error 12345");
  EXPECT_EQ(error_message(0xE0A50003), "Windows error 3768909827");
}

// Sizes below 1024 print as whole bytes. From 1024 up, each unit step is 1024 and TB is the
// largest unit: 5 << 50 bytes is 5 × 1024 TB, shown as 5120.0 TB, and the uint64 maximum is
// 16777216.0 TB.
TEST(FormatSize, Table) {
  struct Case {
    std::uint64_t bytes;
    const char* english;
  } cases[] = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},  // 1.25: a tie goes to the even digit
      {1792, "1.8 KB"},  // 1.75: a tie goes to the even digit
      {1331, "1.3 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1073741824, "1.0 GB"},
      {5ull << 40, "5.0 TB"},
      {5ull << 50, "5120.0 TB"},
      {18446744073709551615ull, "16777216.0 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.english) << c.bytes;
  LanguageByte ru(1);
  // Under Russian the byte unit changes while KB stays in Latin letters.
  EXPECT_EQ(format_size(1023), "1023 Б");
  EXPECT_EQ(format_size(1024), "1.0 KB");
}

TEST(RefusalText, BothLanguages) {
  EXPECT_EQ(refusal_text(refusal::SystemLocation{"C:\\Windows"}),
            "C:\\Windows is a system location and is on the deny list");
  EXPECT_EQ(refusal_text(refusal::UserProfile{"C:\\users\\root"}), "C:\\users\\root holds the user profile");
  EXPECT_EQ(refusal_text(refusal::VolumeRoot{}), "this is a volume root — removing it would erase the whole disk");
  EXPECT_EQ(refusal_text(refusal::OwnFolder{}), "this is where VORN itself lives");
  LanguageByte ru(1);
  EXPECT_EQ(refusal_text(refusal::SystemLocation{"C:\\Windows"}), "C:\\Windows — системный каталог из списка запрещённых");
  EXPECT_EQ(refusal_text(refusal::SafetyLocationsUnresolved{}),
            "не удалось определить защищённые каталоги Windows; удаление запрещено");
}

// Only codes with facility 7 are reduced to their low 16 bits. 0x800704C7 gives 0x04C7 = 1223.
// 0x80004001 has facility 0 and comes back unchanged as unsigned.
TEST(ReduceHresult, Win32FacilityOnly) {
  EXPECT_EQ(reduce_hresult(static_cast<std::int32_t>(0x800704C7)), 1223u);
  EXPECT_EQ(reduce_hresult(static_cast<std::int32_t>(0x80004001)), 0x80004001u);
  EXPECT_EQ(reduce_hresult(static_cast<std::int32_t>(0x80070005)), 5u);
}
