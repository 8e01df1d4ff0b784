#ifndef BUFKIT_TESTS_FAULT_FAILING_SAVE_STEPS_H
#define BUFKIT_TESTS_FAULT_FAILING_SAVE_STEPS_H

#include "files/save_steps.h"

namespace failing_save_steps {
extern long fail_at;        // the index of the step to fail; -1 fails none
extern long kill_at;        // the index of the step at which the process ends at once, exit
                            // status 137, as a kill; -1 ends it at none
extern long steps;          // steps taken so far (recovery after a failure is no step)
extern long failures;       // steps failed so far
extern const char* failed;  // the name of the last step failed, or null
extern void (*before_step)(long index);  // called, when set, as each step begins: a test
                                         // changes the files there as another program would
}  // namespace failing_save_steps

#endif
