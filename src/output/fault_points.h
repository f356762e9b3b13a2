#ifndef INFPSM_OUTPUT_FAULT_POINTS_H
#define INFPSM_OUTPUT_FAULT_POINTS_H

// The points of a run where a test stops the process, to show what a kill
// or a signal there leaves behind. The program's build does nothing at them
// (fault_points_none.cc); the tests' build of it, infpsm-faults
// (tests/support/fault_points.cc), stops where its environment says.
namespace fault_point {

// One file of a post's commit was appended to.
void after_append();
// A new version of the journal is written under its temporary name, not yet
// renamed over the journal.
void before_journal_rename();
// A post was committed.
void after_commit();

}  // namespace fault_point

#endif
