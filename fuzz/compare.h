// The library's state against the model's: a difference is a mismatch, which prints what
// differs, removes the scratch folder and aborts, so that libFuzzer keeps the input.
#ifndef BUFKIT_FUZZ_COMPARE_H
#define BUFKIT_FUZZ_COMPARE_H

#include <string>

#include "model.h"

namespace fuzz {

// The static "" the library hands out for a buffer without a block and for a failed text.
extern const char* const kEmptyText;

[[noreturn]] void mismatch(const char* what, const std::string& detail);
void check(bool ok, const char* what, const char* detail = "");
void check_equal(double actual, double expected, const char* what);
void compare_text(const char* actual, const std::string& expected, const char* what);
// Existence, length, position, error code, storage and content of the buffer an id names.
void compare_buffer(const model_state& m, double id);
// The scratch folder holds exactly the files the model has, at their sizes: a save leaves
// no temporary file behind, whichever of its steps failed.
void compare_folder(const model_state& m);

}  // namespace fuzz

#endif
