#ifndef BUFKIT_TESTS_FAULT_FAILING_SAVE_STEPS_H
#define BUFKIT_TESTS_FAULT_FAILING_SAVE_STEPS_H

#include "files/save_steps.h"

namespace failing_save_steps {
extern long fail_at;        // the index of the step to fail; -1 fails none
extern long steps;          // steps taken so far (discarding a temporary file is no step)
extern long failures;       // steps failed so far
extern const char* failed;  // the name of the last step failed, or null
}  // namespace failing_save_steps

#endif
