#pragma once

#include <QString>
#include <vector>

// What the benchmarks make and reduce: images of random bytes and medians of runs.
namespace bench {

// sizeMiB MiB of pseudo-random bytes from the seed; false when the file cannot be written.
bool WriteRandomFile(const QString& path, int sizeMiB, unsigned seed);

// The median of the values (the mean of the middle two for an even count); -1 for none.
double Median(std::vector<double> values);

}  // namespace bench
