#include <gtest/gtest.h>

#include <cstring>

#include "downloader/job/download_job.h"

namespace kma {
namespace {

struct Row {
  std::int32_t count, first, last;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "(" << r.count << ", " << r.first << ", " << r.last << ")";
}

struct PlanCase {
  std::int32_t spb, offset, sectors;
  std::vector<Row> rows;
};

void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << "spb " << c.spb << " offset " << c.offset << " sectors " << c.sectors;
}

std::vector<Row> Rows(const DownloadJob& job) {
  std::vector<Row> rows;
  for (int i = 0; i < job.chunkTable.rowCount; ++i) {
    rows.push_back({job.chunkTable.sectorCount[i], job.chunkTable.firstSector[i],
                    job.chunkTable.lastSector[i]});
  }
  return rows;
}

void UseBlocksOf(DownloadJob& job, std::int32_t spb) {
  job.geometry = *LookUpGeometry(spb == 32 ? 0x73 : 0xF1);
}

class PlanChunksTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanChunksTest, CutsTheBodyAtBlockBoundaries) {
  const PlanCase& c = GetParam();
  DownloadJob job;
  UseBlocksOf(job, c.spb);
  std::memset(&job.chunkTable, 0x5A, sizeof job.chunkTable);
  EXPECT_EQ(job.PlanChunks(c.offset, static_cast<std::uint32_t>(c.sectors) * 512), 1);
  EXPECT_EQ(Rows(job), c.rows);
  for (int i = job.chunkTable.rowCount; i < kChunkRows; ++i) {
    ASSERT_EQ(job.chunkTable.sectorCount[i], 0);  // the rest of the table is cleared
  }
}

std::vector<Row> BuiltInRows32() {
  std::vector<Row> rows;
  for (int i = 0; i < 9; ++i) rows.push_back({32, 32 * i, 32 * i + 31});
  rows.push_back({1, 288, 288});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PlanChunksTest,
    ::testing::Values(
        PlanCase{32, 8, 100, {{24, 8, 31}, {32, 32, 63}, {32, 64, 95}, {12, 96, 107}}},
        PlanCase{32, 0, 64, {{32, 0, 31}, {32, 32, 63}}}, PlanCase{32, 8, 24, {{24, 8, 31}}},
        PlanCase{32, 3, 20, {{20, 3, 22}}}, PlanCase{32, 0, 289, BuiltInRows32()},
        PlanCase{32, 0, 0, {{0, 0, -1}}}, PlanCase{256, 0, 289, {{256, 0, 255}, {33, 256, 288}}},
        PlanCase{256, 128, 0, {{0, 128, 127}}},
        // exactly 100 rows still fit
        PlanCase{32, 0, 3200, [] {
                   std::vector<Row> rows;
                   for (int i = 0; i < 100; ++i) rows.push_back({32, 32 * i, 32 * i + 31});
                   return rows;
                 }()}));

TEST(PlanChunks, ABodyThatNeedsMoreThan100RowsIsRefused) {
  DownloadJob job;
  UseBlocksOf(job, 32);
  EXPECT_EQ(job.PlanChunks(0, 3201 * 512), 0);
  EXPECT_EQ(job.chunkTable.rowCount, 100);
  EXPECT_EQ(job.PlanChunks(1, 3200 * 512), 0);
}

}  // namespace
}  // namespace kma
