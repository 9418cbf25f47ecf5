// plixa_load's failure message about the memory bank file.
#pragma once

// Prints "\nERROR: <what>: plixa_memorybank \n".
void report_bank_file_failure(const char* what);
