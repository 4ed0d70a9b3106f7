/*
 * Derives a whole run record from one small integer, so a test can work out expected values from
 * that number; the id comes from NewRecordId() instead, and so a test that compares whole records
 * must keep the object it appended.
 */
#pragma once
// Run records for the store tests: every field set, each record different.

#include <string>

#include "history/run_record.h"

namespace kma::test {

inline history::RunRecord SampleRecord(int n, const std::string& device = "/dev/sdb") {
  history::RunRecord record;
  record.id = history::NewRecordId();
  // Starts are one minute apart: n = 2 gives 1765000120000, and a test can turn that back into 2.
  record.startedMs = 1'765'000'000'000 + n * 60'000;
  record.endedMs = record.startedMs + 4'321;
  record.program = "kmaflash station";
  record.host = "bench-" + std::to_string(n % 3);
  record.device = device;
  record.serial = "SN" + std::to_string(1000 + n);
  record.chipCode = 0xF1;
  record.chipCount = 1 + n % 2;
  record.geometry = {1, 1, 2, 4, 8, 256, 128};
  record.images = {{"bin", 65536, std::string(64, 'a')},
                   {"menu.uit", 3000 + n, std::string(64, 'b')},
                   {"字库.hzk", 20480, std::string(64, 'c')}};
  record.copies = {{"IMPM", false, 2, true, true},
                   {"IMPM", true, 1018, true, true},
                   {"UIT", false, 50, true, n % 2 == 0},
                   {"UIT", true, 1010, false, false}};
  // Parity decides the ending: even n is done, odd n failed with an error message.
  record.end = n % 2 == 0 ? history::kEndDone : history::kEndFailed;
  record.message = n % 2 == 0 ? "状态：已完成" : "Read back error";
  record.requests = 10'000 + n;
  record.seconds = 4.321 + n / 1000.0;
  record.station = "line-" + std::to_string(n % 2 + 1);
  record.operatorName = "李 " + std::to_string(n % 4);
  record.lot = "LOT-" + std::to_string(n % 3);
  record.programVersion = "2.7.0";
  record.portPath = "pci-0000:00:14.0-usb-0:1." + std::to_string(n % 4 + 1) + ":1.0";
  record.portLabel = "A" + std::to_string(n % 4 + 1);
  record.recipeDigest = std::string(64, 'd');
  return record;
}

}  // namespace kma::test
