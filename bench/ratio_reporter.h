/*
 * ratio_reporter.h --
 *
 *	The console report of Google Benchmark, keeping each benchmark's
 *	time (the median where runs are repeated) so that a bench can print
 *	ratios after it. Shared by the benches.
 */

#ifndef PIXGRID_RATIO_REPORTER_H
#define PIXGRID_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
	for (const Run &run : runs) {
	    if (run.error_occurred) {
		continue;
	    }
	    const std::string &name = run.run_name.function_name;
	    if (run.run_type == Run::RT_Aggregate) {
		if (run.aggregate_name == "median") {
		    medians_[name] = run.GetAdjustedRealTime();
		}
	    } else {
		seconds_[name] = run.GetAdjustedRealTime();
	    }
	}
	ConsoleReporter::ReportRuns(runs);
    }

    /* The time in the report's unit, or a negative number if it did not run. */
    double Time(const std::string &name) const
    {
	auto m = medians_.find(name);
	if (m != medians_.end()) {
	    return m->second;
	}
	auto s = seconds_.find(name);
	return s != seconds_.end() ? s->second : -1.0;
    }

private:
    std::map<std::string, double> seconds_, medians_;
};

#endif /* PIXGRID_RATIO_REPORTER_H */
