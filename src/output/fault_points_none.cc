// The program's own fault points: nothing happens at them.
#include "output/fault_points.h"

namespace fault_point {

void after_append() {}
void before_journal_rename() {}
void after_commit() {}

}  // namespace fault_point
