// A target written `t` beside its folder `T`, while a link `t` that leads elsewhere comes and
// goes beside it (tests/support/make-flickering-link.sh): a lookup of the name may then answer
// "not found" although the folder is there all along.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/objects/removal_support.h"
#include "engine/objects/remove.h"
#include "support/scratch.h"
#include "support/tree.h"

using namespace vorn;
using namespace vorn::test;

// A run either removes the folder or reports why it could not; it never notes as gone a folder
// that stays, and nothing behind the link is touched.
TEST(AlreadyGone, AFolderBesideAFlickeringTwinLinkIsNeverNotedGoneWhileItStays) {
  if (!running_under_wine()) GTEST_SKIP() << "the link is made on the Linux side";
  for (int k = 1; k <= 5; ++k) {
    const std::wstring base = L"C:\\vorn-flicker\\" + std::to_wstring(k);
    SCOPED_TRACE(wide_to_text(base));
    const auto outside = snapshot_tree(L"\\\\?\\" + base + L"\\O");
    const RemoveLog log = remove_target(pair_of(base + L"\\t"), removal_policy(RemovalOptions{}, false));
    EXPECT_EQ(count_notes<note::AlreadyGone>(log.notes), 0u);
    // Asked by name, the folder might be found through the link that differs from it in case.
    const auto beside = child_names(L"\\\\?\\" + base);
    const bool stays = std::ranges::find(beside, L"T") != beside.end();
    // A folder that stays is never reported as removed. The converse need not hold: a run that
    // removed the folder may meet the link under the name at its last check, and report it.
    if (stays) {
      EXPECT_FALSE(log.failures.empty());
      EXPECT_EQ(child_names(L"\\\\?\\" + base + L"\\T").size() + log.tally.files, 2'000u);
    }
    EXPECT_EQ(snapshot_tree(L"\\\\?\\" + base + L"\\O"), outside);
  }
}
