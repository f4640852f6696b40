// Another VORN process for the reboot tests: once the start event is set, it schedules every
// file of a folder for removal at the next start, one target at a time, as a removal run of
// several targets does.
//   vorn-pending-writer.exe FOLDER START_EVENT
// Exits with the number of targets that failed, or 100 when it could not begin.
#include <windows.h>

#include "engine/base/owned.h"
#include "engine/names/path.h"
#include "engine/objects/reboot.h"
#include "engine/objects/scan.h"
#include "support/pending_lock_double.h"

int wmain(int argc, wchar_t** argv) {
  constexpr int could_not_begin = 100;
  if (argc != 3) return could_not_begin;
  vorn::test::hold_pending_list_lock_as_wine_can();
  const vorn::KernelHandle start(OpenEventW(SYNCHRONIZE, FALSE, argv[2]));
  if (!start || WaitForSingleObject(start.get(), 30'000) != WAIT_OBJECT_0) return could_not_begin;
  const auto folder = vorn::normalise_path(argv[1]);
  if (!folder) return could_not_begin;
  const auto listing = vorn::list_dir(folder->long_path, vorn::no_listing_limit);
  if (!listing) return could_not_begin;
  int failed = 0;
  for (const auto& item : listing->items)
    if (!vorn::schedule_for_reboot(vorn::join_child(*folder, item.name), false, false).failures.empty()) ++failed;
  return failed;
}
