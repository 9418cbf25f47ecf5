// The records strace writes of a process's system calls, read back: which
// call, on which descriptor and path, with which bytes and result. The
// end-to-end tests check a program's writes with them, the benchmark counts
// its calls.
#pragma once

#include <string>
#include <vector>

// One system call as strace -y -xx recorded it: its name, the descriptor it
// was made on with the path that stood for, the bytes it carried (writes;
// for reads what it delivered), its result (-1 when none is recorded) and,
// under -ttt, when the call began in microseconds of the wall clock (-1
// when the record has no time).
struct traced_call {
    std::string name;
    int descriptor = -1;
    std::string path;
    std::string bytes;
    bool has_bytes = false;
    long result = -1;
    long long microseconds = -1;
};

// Reads one line of strace's record of a call, [SECONDS.MICROSECONDS ]
// NAME(FD<PATH>, "BYTES", ...) = RESULT, where the time, the descriptor, its
// path and the bytes may be missing; false for a line that is not a call.
bool parse_traced_call(const std::string& text, traced_call& call);

// The calls recorded in a trace file written by strace -y -xx (one process,
// without -f), in order; lines that are not calls are left out.
std::vector<traced_call> traced_calls(const std::string& trace_file);
