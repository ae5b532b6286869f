// Exports of a run's results for Python, R and spreadsheets: CSV and NumPy .npy files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "textio/sink.hpp"

namespace exports {

// The name of an export beside a composed output name (without its padding):
// its final ".txt" replaced by extension (".csv", ".npy"), or extension
// appended when the name does not end in ".txt".
std::string export_name(std::string_view output_name, std::string_view extension);

// The eigenvalue export beside the report: the report name's stem (without a
// final ".txt") followed by "_eigenvalues" and extension.
std::string eigenvalues_name(std::string_view report_name, std::string_view extension);

// The order-n packed matrix as a full square CSV table: a header row of an
// empty cell and the names, then one row per molecule, led by its name.
// names holds n entries and packed the n(n+1)/2 of the triangle. A name is
// quoted (RFC 4180) where a reader would otherwise misread it. Lines end in
// CR LF. The table reaches the sink one row at a time.
void write_matrix_csv(textio::RecordSink& sink, std::span<const std::string> names, std::int32_t n,
                      std::span<const double> packed);

// The eigenvalues as two columns, "index,eigenvalue", index from 1.
void write_eigenvalues_csv(textio::RecordSink& sink, std::span<const double> eigenvalues);

// NumPy format 1.0, '<f8', C order: the order-n packed matrix (n(n+1)/2
// entries) as shape (n, n), and a list of values as shape (len,). The data
// starts at a multiple of 64 bytes and reaches the sink one row at a time.
void write_matrix_npy(textio::RecordSink& sink, std::int32_t n, std::span<const double> packed);
void write_vector_npy(textio::RecordSink& sink, std::span<const double> values);

}  // namespace exports
