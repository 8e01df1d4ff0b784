// The files the calls save and load, in a folder of this process's own, removed at exit
// and before a mismatch ends the process.
#ifndef BUFKIT_FUZZ_SCRATCH_FOLDER_H
#define BUFKIT_FUZZ_SCRATCH_FOLDER_H

#include <string>

namespace fuzz {

// The path the model's path k names (see kFiles and the paths after it).
std::string file_path(int k);
void remove_scratch_folder();

}  // namespace fuzz

#endif
