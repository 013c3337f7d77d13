// The figures the benchmarks measured, and the one table made from them.
//
// Google Benchmark runs every benchmark (repeated, the repetitions of
// different benchmarks interleaved) and prints its own lines; the collecting
// reporter keeps, for each benchmark, the median over the repetitions (or
// the single run). The table then pairs each figure with the limit measured
// beside it in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumacord::bench {

struct Figure {
  double seconds = 0;  // real (or manual) time per iteration
  std::map<std::string, double> counters;
  double Counter(const std::string& name) const {
    auto it = counters.find(name);
    return it == counters.end() ? 0 : it->second;
  }
};

// Prints what Google Benchmark prints and keeps the figures.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  CollectingReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override;
};

// The figure of a benchmark by its registered name; nothing when it did not
// run (filtered out, or failed).
std::optional<Figure> FindFigure(const std::string& name);
// Figures measured outside Google Benchmark (the memory probes).
void RecordFigure(const std::string& name, const Figure& figure);

// Rows of the table: one measurement against its limit.
struct Row {
  std::string item = "";         // the numbered measurement it belongs to
  std::string measurement = "";  // what was measured
  std::string figure = "";       // its value(s)
  std::string limit = "";        // the limit or peer measured beside it
  std::string ratio = "";        // figure against limit
  std::string goal = "";         // what the ratio should be, or "-"
  std::string verdict = "";      // "met", "SHORT", "info", or why nothing was measured
};

// Builds the rows from the figures found.
std::vector<Row> BuildTable(unsigned cores);
void PrintTable(const std::vector<Row>& rows, const std::string& title);

}  // namespace lumacord::bench
