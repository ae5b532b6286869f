// The similarity matrix file: title line, N and M, the matrix list of (index, value) pairs.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "driver/rundata.hpp"
#include "textio/records.hpp"
#include "textio/sink.hpp"

namespace driver {

struct InputReading;

// Lines 1 and 2: the title, then N and M (the rest of the line of M is skipped).
// A check follows the reading in reading.
void read_matrix_head(textio::RecordSource& records, RunData& run, InputReading* reading = nullptr);

// The matrix list of M pairs into run.z, starting at the line after the one on
// which M ended. Before anything is stored, N and M are checked against the
// largest order and the capacity they imply; a pair whose value is stored must
// name an entry inside that capacity. times_given, when given, is sized to the
// capacity and counts the values stored in each entry (saturating at 255).
// With reading, a check follows the reading and learns of the values that
// stand after the last pair, which a run never reads.
void read_matrix_list(textio::RecordSource& records, RunData& run, std::vector<std::uint8_t>* times_given = nullptr,
                      InputReading* reading = nullptr);

// Title, N M, and the M pairs k, matrix(k) on one line.
void writematrix(textio::RecordSink& sink, const std::array<char, textio::title_length>& title, std::int32_t n,
                 std::int32_t m, std::span<const double> matrix);

}  // namespace driver
