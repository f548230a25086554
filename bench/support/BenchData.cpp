/*
 * Writes files of seeded pseudo-random bytes one mebibyte at a time, and takes the median of
 * timing samples.
 */
#include "bench/support/BenchData.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>

namespace bench {

bool WriteRandomFile(const QString& path, int sizeMiB, unsigned seed) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QRandomGenerator random(seed);
    QByteArray chunk(1 << 20, '\0');
    for (int i = 0; i < sizeMiB; ++i) {
        // fillRange counts 32-bit words: 1 MiB / 4 = 262,144 words per chunk.
        random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        if (f.write(chunk) != chunk.size()) return false;
    }
    return true;
}

double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    // Example: {4,1,3,2} sorts to 1,2,3,4 and mid = 2, which gives (2+3)/2 = 2.5.
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace bench
