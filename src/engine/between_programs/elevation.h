// Whether this process runs with administrator rights, and the start of a program that asks
// the user for them.
#pragma once

#include <windows.h>

#include <expected>

#include "engine/base/owned.h"
#include "engine/base/text.h"

namespace vorn {

// The process token says the process runs elevated.
bool process_is_elevated();

// Starts the program with the verb "runas", so that the system asks for consent: the started
// process when the system gives one (it may not), or the system's error.
std::expected<KernelHandle, DWORD> start_as_administrator(const OsPath& program, const WideString& parameters);

// The start was refused by the user at the consent prompt (or by policy), not failed.
inline bool is_consent_refusal(DWORD error) { return error == ERROR_CANCELLED || error == ERROR_ACCESS_DENIED; }

}  // namespace vorn
