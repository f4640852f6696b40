// The process-wide language of every user-visible text. One byte, written only on the GUI
// thread (at start-up and by the language button) and read by text makers on any thread;
// relaxed ordering suffices because no other memory is published through it.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorn {

enum class UiLanguage : std::uint8_t { English = 0, Russian = 1 };

extern std::atomic<std::uint8_t> ui_language;

// Any value other than 1 reads as English.
inline UiLanguage current_language() {
  return ui_language.load(std::memory_order_relaxed) == 1 ? UiLanguage::Russian : UiLanguage::English;
}
inline void set_language(UiLanguage language) {
  ui_language.store(static_cast<std::uint8_t>(language), std::memory_order_relaxed);
}
inline const char* language_code(UiLanguage language) { return language == UiLanguage::Russian ? "ru" : "en"; }

// The English or the Russian form, by the language of this moment.
inline const char* tr(const char* english, const char* russian) {
  return current_language() == UiLanguage::Russian ? russian : english;
}

}  // namespace vorn
