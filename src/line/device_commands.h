// Sending the device's commands on the line.
#pragma once

#include <cstddef>
#include <span>

#include "line/serial_link.h"
#include "protocol/device_protocol.h"

// Each operation sends its bytes through serial_link_send and returns false
// after a failed write (already reported; the link is closed).

// X X CR
bool send_link_test(serial_link& link);

// * K R B h t u CR ? B F CR ? R S F CR ? R S M CR: 22 bytes for one bank.
bool send_bank_request(serial_link& link, const digit_counter& bank_number);

// A request for every bank, 001 to 200: 4,400 bytes, sent before any reply
// is read. The digits come from bank_number, counted up after each request.
bool send_request_burst(serial_link& link, digit_counter& bank_number);

// A request for each of the banks given, in their order, sent as the burst
// sends its requests: 22 bytes for each bank, before any reply is read.
bool send_chosen_requests(serial_link& link, std::span<const int> banks);

// The bytes unchanged, then CR.
bool send_setting_line(serial_link& link, const unsigned char* bytes, std::size_t length);

// * K W B h t u CR with the three number bytes unchanged, whatever they are.
bool send_bank_write(serial_link& link, const unsigned char number[3]);
