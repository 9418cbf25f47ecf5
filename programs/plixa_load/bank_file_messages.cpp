// plixa_load's failure message about the memory bank file.
#include "plixa_load/bank_file_messages.h"

#include <cstdio>

#include "bank_file/memory_bank_file.h"

void report_bank_file_failure(const char* what)
{
    std::printf("\nERROR: %s: %s \n", what, memory_bank_file_name);
}
