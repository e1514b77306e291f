#pragma once

// What the benchmark programs share: timing the library beside a direct baseline in one loop,
// repetitions reported as median and range, the benchmarks' repetitions interleaved, and a
// closing summary of the ratios with their goals.
//
// A ratio is baseline time / library time: 1.0 is as fast as the baseline, more is faster.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace orvella_bench {

using Clock = std::chrono::steady_clock;

// Times the library's operation and the baseline alternately in every iteration, the library
// first in even iterations and the baseline first in odd ones, so that neither always meets
// the caches the other left. The benchmark's (manual) time is the library's; the counters give
// both per-call times in microseconds and their ratio. `between` runs untimed before each
// iteration.
template <class Library, class Baseline, class Between>
void compareWith(benchmark::State& state, Library library, Baseline baseline, Between between) {
    Clock::duration libraryTime{}, baselineTime{};
    bool libraryFirst = true;
    for (auto _ : state) {
        between();
        Clock::duration ours{}, theirs{};
        auto timed = [](auto&& work) {
            auto t0 = Clock::now();
            work();
            return Clock::now() - t0;
        };
        if (libraryFirst) {
            ours = timed(library);
            theirs = timed(baseline);
        } else {
            theirs = timed(baseline);
            ours = timed(library);
        }
        libraryFirst = !libraryFirst;
        libraryTime += ours;
        baselineTime += theirs;
        state.SetIterationTime(std::chrono::duration<double>(ours).count());
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double libraryUs = std::chrono::duration<double, std::micro>(libraryTime).count() / n;
    const double baselineUs = std::chrono::duration<double, std::micro>(baselineTime).count() / n;
    state.counters["library_us"] = libraryUs;
    state.counters["baseline_us"] = baselineUs;
    state.counters["ratio"] = libraryUs > 0 ? baselineUs / libraryUs : 0;
}

// Marks a run failed before its timed loop without cutting its iterations short: the library
// checks that every repetition of a benchmark ran as many iterations, failed ones included, and
// aborts the whole program otherwise. Inside the loop, record the failure, let the remaining
// iterations skip their work, and call SkipWithError after the loop.
inline void failBeforeLoop(benchmark::State& state, const std::string& why) {
    for (auto _ : state) {
    }
    state.SkipWithError(why.c_str());
}

template <class Library, class Baseline>
void compare(benchmark::State& state, Library library, Baseline baseline) {
    compareWith(state, std::move(library), std::move(baseline), [] {});
}

// Sides that time themselves: each runs its work and returns the interval its own clock
// measured (from an event's arrival to an outcome, say: time that no wall-clock around the call
// can give), or nothing, with the reason in `why`, when it failed. Every iteration runs each
// side once, starting with side (iteration mod n) and going round, so that no side always
// meets the caches another left; `between` runs untimed before each side. Returns each side's
// times in milliseconds, iteration by iteration (a failed run stops the work: the remaining
// iterations skip it, and the benchmark is marked failed after the loop, as the library needs
// every repetition to run its iterations). The benchmark's (manual) time is side 0's.
using SelfTimed = std::function<std::optional<Clock::duration>(std::string& why)>;

inline std::vector<std::vector<double>> compareSelfTimed(benchmark::State& state, const std::vector<SelfTimed>& sides,
                                                         const std::function<void()>& between = {}) {
    std::vector<std::vector<double>> ms(sides.size());
    std::string failure;
    std::size_t first = 0;
    for (auto _ : state) {
        if (!failure.empty()) {
            state.SetIterationTime(0);
            continue;
        }
        double sideZero = 0;
        for (std::size_t k = 0; k < sides.size() && failure.empty(); ++k) {
            const std::size_t side = (first + k) % sides.size();
            if (between) between();
            std::string why;
            const auto took = sides[side](why);
            if (!took) {
                failure = "side " + std::to_string(side) + ": " + (why.empty() ? std::string("failed") : why);
                break;
            }
            const double t = std::chrono::duration<double, std::milli>(*took).count();
            ms[side].push_back(t);
            if (side == 0) sideZero = t;
        }
        first = (first + 1) % std::max<std::size_t>(sides.size(), 1);
        state.SetIterationTime(sideZero / 1000.0);
    }
    if (!failure.empty()) state.SkipWithError(failure.c_str());
    return ms;
}

// The median of the values (0 for none).
inline double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Paired ratios a[i] / b[i] of two sides timed in the same iterations.
inline std::vector<double> pairedRatios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (b[i] > 0) out.push_back(a[i] / b[i]);
    return out;
}

inline double minimumOf(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
inline double maximumOf(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Repetitions reported as their median, minimum and maximum only.
inline benchmark::internal::Benchmark* repeated(benchmark::internal::Benchmark* b, int repetitions = 5) {
    return b->Repetitions(repetitions)
        ->ComputeStatistics("min", minimumOf)
        ->ComputeStatistics("max", maximumOf)
        ->ReportAggregatesOnly(true);
}

// One value over the repetitions.
struct Spread {
    double median = 0, min = 0, max = 0;
    double p95 = 0;  // where the benchmark asks for it
    bool measured = false;  // false when the benchmark did not run (filtered out, failed)
};

// The aggregates of every benchmark, by "<name>/<args>": "time" (real time per iteration in the
// benchmark's unit) and each counter.
using Results = std::map<std::string, std::map<std::string, Spread>>;

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            auto& values = results_[name];
            auto put = [&](const std::string& key, double v) {
                Spread& s = values[key];
                s.measured = true;
                if (run.aggregate_name == "median") s.median = v;
                else if (run.aggregate_name == "min") s.min = v;
                else if (run.aggregate_name == "max") s.max = v;
                else if (run.aggregate_name == "p95") s.p95 = v;
            };
            put("time", run.GetAdjustedRealTime());
            for (const auto& [key, counter] : run.counters) put(key, counter.value);
        }
    }
    const Results& results() const { return results_; }

private:
    Results results_;
};

// "0.93 (0.91-0.95)"
inline std::string spreadText(const Spread& s) {
    char text[96];
    std::snprintf(text, sizeof text, "%.3g (%.3g-%.3g)", s.median, s.min, s.max);
    return text;
}

// Prints one summary line: what, the median and range, the goal and whether the median meets it.
inline void summaryLine(const std::string& what, const Spread& s, double goal, bool atLeast) {
    if (!s.measured) {
        std::printf("  %-46s %-26s goal %s %.2f  not measured\n", what.c_str(), "not run", atLeast ? ">=" : "<=", goal);
        return;
    }
    const bool met = atLeast ? s.median >= goal : s.median <= goal;
    std::printf("  %-46s %-26s goal %s %.2f  %s\n", what.c_str(), spreadText(s).c_str(), atLeast ? ">=" : "<=", goal,
                met ? "met" : "NOT MET");
}

// The ratio of two benchmarks' median times (and the range from their ranges).
inline Spread timeRatio(const Results& r, const std::string& numerator, const std::string& denominator) {
    auto a = r.find(numerator), b = r.find(denominator);
    if (a == r.end() || b == r.end()) return {};
    const Spread& x = a->second.at("time");
    const Spread& y = b->second.at("time");
    if (y.median <= 0 || y.max <= 0 || y.min <= 0) return {};
    if (!x.measured || !y.measured) return {};
    return Spread{x.median / y.median, x.min / y.max, x.max / y.min, 0, true};
}

// Runs the registered benchmarks with their repetitions interleaved (unless the command line
// says otherwise), then prints `summary`.
inline int runAll(int argc, char** argv, const std::function<void(const Results&)>& summary) {
    std::vector<char*> args(argv, argv + argc);
    bool interleavingGiven = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_enable_random_interleaving", 0) == 0) interleavingGiven = true;
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!interleavingGiven) args.push_back(interleave);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nSummary (median and range over the repetitions):\n");
    summary(reporter.results());
    return 0;
}

}  // namespace orvella_bench
