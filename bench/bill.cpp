// The bill's total: four typical charges added up as the total box gets the focus.

#include "billing/total.h"

#include <QLocale>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

void BM_ChargeTotal(benchmark::State &state)
{
    const QStringList charges {QStringLiteral("1500"), QStringLiteral("250.50"),
        QStringLiteral("75"), QStringLiteral("1200.25")};
    const QLocale locale = QLocale::c();
    for (auto _ : state)
        benchmark::DoNotOptimize(torvane::billing::chargeTotal(charges, locale));
}
BENCHMARK(BM_ChargeTotal);

} // namespace

BENCHMARK_MAIN();
