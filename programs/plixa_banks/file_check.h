// check: what an upload would make of a memory bank file, found with the
// upload's own loading and walk over the records.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "plixa_banks/loaded_file.h"

struct json_writer;

struct check_report {
    bool refused = false;             // the upload sends nothing: the file cannot be taken
    bool stopped = false;             // the upload stops at a record
    file_fault fault;                 // why it refuses or stops, and where
    std::vector<bank_record> records; // the records the upload sends
    std::vector<std::size_t> lines;   // the line each of them starts on
    std::size_t bytes_sent = 0;       // what the upload sends for them
    std::string numbers_fault;        // numbers that name no bank or a bank twice, in words
    // the file as the upload loaded it
    std::span<const unsigned char> loaded;
};

// Loads the file as the upload does and walks its records. The loaded bytes
// go into image, which the report's records point into. False with the
// fault when the file cannot be opened or read at all.
bool check_bank_file(const std::string& name, unsigned char (&image)[upload_image_size],
                     check_report& report);

// Prints the verdict and the findings: how many records, the bytes sent and
// their time on the line, banks named twice or missing, numbers outside 001
// to 200, records out of order.
void print_check_report(const std::string& name, const check_report& report);

// The findings as fields of --json's document: banks_named_twice,
// banks_missing, numbers_outside and records_out_of_order.
void json_check_findings(const check_report& report, json_writer& json);

// True when the upload would send every record.
bool sends_every_record(const check_report& report);

// True when the upload would send every record and each names a bank of
// 001 to 200 that no other names: a file that the device takes whole.
bool sound_backup(const check_report& report);
