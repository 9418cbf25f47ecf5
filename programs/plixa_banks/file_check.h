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
    // The banks the report is narrowed to, ascending (empty: all): their
    // records alone are sent, and a bank no record names is missing
    std::vector<int> banks;
};

// Loads the file as the upload does and walks its records. The loaded bytes
// go into image, which the report's records point into. False with the
// fault when the file cannot be opened or read at all.
bool check_bank_file(const std::string& name, unsigned char (&image)[upload_image_size],
                     check_report& report);

// Narrows the report to the records of the banks given (ascending), as write
// sends them when it is told to write only those: the other records are left
// out with their lines and bytes, and a bank given that no record names
// makes the file one that cannot be written, as a bank named twice does.
void narrow_to_banks(check_report& report, const std::vector<int>& banks);

// The banks the report is narrowed to that no record names, runs of them as
// first-last; "" when there are none or it is not narrowed.
std::string chosen_banks_missing(const check_report& report);

// The banks given that none of the records names, likewise.
std::string chosen_banks_lacking(std::span<const int> banks, const std::vector<bank_record>& records);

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
