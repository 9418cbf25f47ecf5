// --json: each command's report as one JSON document on standard output,
// built from what its run left in the state.
#pragma once

#include "plixa_banks/banks_state.h"
#include "tool/json_writer.h"

// Each writes its command's fields into the document's open object.
void json_check(const banks_state& state, int status, json_writer& json);
void json_show(const banks_state& state, int status, json_writer& json);
void json_diff(const banks_state& state, int status, json_writer& json);
void json_verify(const banks_state& state, int status, json_writer& json);
void json_read(const banks_state& state, int status, json_writer& json);
void json_write(const banks_state& state, int status, json_writer& json);

// Prints the document: the command, its fields, the failures reported and
// the exit status.
void print_json_report(const banks_state& state, int status);
