/*
 * Checks the helpers over removal records. These cover which issues count as non-attribute
 * problems, how attribute bits map to an object kind, totals across target reports, and when a
 * removal report has problems. They also cover the fields of a failed target summary and the names
 * returned for variant alternatives and enumerators.
 */
#include <gtest/gtest.h>

#include "engine/base/records.h"

using namespace vorn;

TEST(Records, NonAttributeIssues) {
  EXPECT_FALSE(has_non_attribute_issue({}));
  // ReadOnly, Hidden, Link and System are attribute issues, so a list of only these is false; any
  // other issue in the list makes it true.
  EXPECT_FALSE(has_non_attribute_issue({issue::ReadOnly{}, issue::Hidden{}, issue::Link{0}, issue::System{}}));
  EXPECT_TRUE(has_non_attribute_issue({issue::LongPath{240}}));
  EXPECT_TRUE(has_non_attribute_issue({issue::Hidden{}, issue::CannotRead{32}}));
  EXPECT_TRUE(has_non_attribute_issue({issue::ReservedName{"CON"}}));
  EXPECT_TRUE(has_non_attribute_issue({issue::AccessDenied{}}));
}

TEST(Records, KindFollowsReparseBitFirst) {
  // 0x400 is the reparse-point bit and 0x10 the directory bit. The reparse bit is checked first,
  // so 0x410 is a Link, and 0x27 has neither bit, so it is a File.
  EXPECT_EQ(kind_from_attributes(0x410), ObjectKind::Link);
  EXPECT_EQ(kind_from_attributes(0x400), ObjectKind::Link);
  EXPECT_EQ(kind_from_attributes(0x10), ObjectKind::Directory);
  EXPECT_EQ(kind_from_attributes(0x27), ObjectKind::File);
}

TEST(Records, Totals) {
  EXPECT_EQ(count_failures({}), 0u);
  EXPECT_EQ(count_handled_objects({}), 0u);
  std::vector<TargetReport> results(2);
  // Handled objects add the first three tally fields only: 3+1+2 plus 1+0+0 gives 7, and failures
  // add the sizes 2 and 1 to give 3.
  results[0].tally = {3, 1, 2, 1000};
  results[0].failures.resize(2);
  results[1].tally = {1, 0, 0, 5};
  results[1].failures.resize(1);
  EXPECT_EQ(count_failures(results), 3u);
  EXPECT_EQ(count_handled_objects(results), 7u);  // bytes do not count
}

TEST(Records, ReportProblems) {
  // One result with no failures, no refusals and no cancel is the clean case; each of the three
  // cases below adds one of those and must report a problem.
  RemovalReport clean;
  clean.results.resize(1);
  EXPECT_FALSE(report_has_problems(clean));

  RemovalReport cancelled;
  cancelled.cancelled = true;
  EXPECT_TRUE(report_has_problems(cancelled));

  RemovalReport refused;
  refused.refused.push_back({"C:\\x", "protected"});
  EXPECT_TRUE(report_has_problems(refused));

  RemovalReport failed;
  failed.results.resize(1);
  failed.results[0].failures.resize(1);
  EXPECT_TRUE(report_has_problems(failed));
}

TEST(Records, FailedTargetSummary) {
  const TargetSummary s = failed_target_summary("C:\\Windows", "C:\\Windows is a system location");
  EXPECT_EQ(s.path, "C:\\Windows");
  ASSERT_TRUE(s.refusal);
  // The refusal text is kept both as the summary's refusal and as the recycle reason, with recycle
  // marked not ok and every count zero.
  EXPECT_EQ(*s.refusal, s.recycle.reason);
  EXPECT_FALSE(s.recycle.ok);
  EXPECT_FALSE(s.pair);
  EXPECT_EQ(s.method, RemovalMethod::Permanent);
  EXPECT_TRUE(s.entries.empty());
  EXPECT_EQ(s.stats.files + s.stats.dirs + s.stats.links + s.stats.bytes + s.stats.issues + s.stats.not_listed, 0u);
  EXPECT_FALSE(s.stats.incomplete);

  std::vector<TargetSummary> list;
  push_target_summary(list, s);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, "C:\\Windows");
}

TEST(Records, VariantNames) {
  // Each helper returns the identifier of the alternative or enumerator as a C string, so
  // EXPECT_STREQ compares the contents.
  EXPECT_STREQ(issue_name(issue::CannotRead{5}), "CannotRead");
  EXPECT_STREQ(note_name(note::CloseRequested{"app", 7}), "CloseRequested");
  EXPECT_STREQ(refusal_name(refusal::SafetyLocationsUnresolved{}), "SafetyLocationsUnresolved");
  EXPECT_STREQ(path_error_name(PathError::IncompleteUnc), "IncompleteUnc");
  EXPECT_STREQ(method_name(RemovalMethod::AtNextReboot), "AtNextReboot");
  EXPECT_STREQ(kind_name(ObjectKind::Directory), "Directory");
}
