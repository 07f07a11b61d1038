/*
 * main.cpp --
 *
 *	pixgrid-resize: resizes image files. The front end reads the command
 *	line, names and checks every output, runs the files through the
 *	pipeline on -jobs threads and prints what happened to each, in input
 *	order.
 */

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cli.h"
#include "names.h"
#include "output.h"
#include "pipeline.h"
#include "pool.h"

using namespace resize;

namespace {

const char prefix[] = "pixgrid-resize: ";

[[noreturn]] void
Fail(const std::string &message, bool usage)
{
    fprintf(stderr, "%s%s\n", prefix, message.c_str());
    if (usage) {
	fprintf(stderr, "%s\n", usageText);
    }
    exit(1);
}

/*
 * RunAll --
 *	Runs the jobs on up to `threads` workers, each taking the next job
 *	not yet taken, and prints each job's lines as soon as it and every
 *	job before it are done.
 * Results:
 *	The number of files written.
 */

size_t
RunAll(
    const std::vector<Job> &jobs,
    const Options &options,
    int threads,
    bool printProgress)
{
    std::vector<Report> reports(jobs.size());
    std::vector<char> done(jobs.size(), 0);
    std::mutex mutex;
    std::condition_variable finished;
    size_t next = 0;
    auto work = [&](int slot) {
	for (;;) {
	    size_t i;
	    {
		std::lock_guard<std::mutex> lock(mutex);
		if (next >= jobs.size()) {
		    return;
		}
		i = next++;
	    }
	    RunJob(jobs[i], options, slot, reports[i]);
	    {
		std::lock_guard<std::mutex> lock(mutex);
		done[i] = 1;
	    }
	    finished.notify_all();
	}
    };
    std::vector<std::thread> workers;
    for (int t = 0; threads > 1 && t < threads; t++) {
	workers.emplace_back(work, t);
    }
    /* With one thread the jobs run here, with the printing in between. */
    size_t written = 0;
    for (size_t i = 0; i < jobs.size(); i++) {
	if (threads == 1) {
	    RunJob(jobs[i], options, 0, reports[i]);
	} else {
	    std::unique_lock<std::mutex> lock(mutex);
	    finished.wait(lock, [&] { return done[i] != 0; });
	}
	Report &report = reports[i];
	if (report.written) {
	    written++;
	    if (printProgress) {
		printf("[%zu/%zu] %s -> %s (%s)\n", i + 1, jobs.size(), jobs[i].input.c_str(),
			jobs[i].output.c_str(), report.size.c_str());
		fflush(stdout);
	    }
	    for (const std::string &note : report.notes) {
		fprintf(stderr, "%snote: %s\n", prefix, note.c_str());
	    }
	} else {
	    fprintf(stderr, "%s%s\n", prefix, report.error.c_str());
	}
	report = Report();
    }
    for (std::thread &worker : workers) {
	worker.join();
    }
    return written;
}

} // anonymous namespace

int
main(int argc, char **argv)
{
    /* A progress line goes out whole, before the notes on stderr. */
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    std::string message;
    ParseResult parsed = ParseCommandLine(argc, argv, options, message);
    if (parsed != ParseResult::Ok) {
	Fail(message, parsed == ParseResult::Usage);
    }
    if (options.help) {
	printf("%s\n", usageText);
	return 0;
    }
    if (options.version) {
	printf("pixgrid-resize %s (%s)\n", toolVersion, CodecVersions().c_str());
	return 0;
    }
    std::vector<Job> jobs;
    if (!PlanJobs(options, jobs, message)) {
	Fail(message, false);
    }
    std::vector<std::string> problems = CheckNames(jobs, options);
    if (!problems.empty()) {
	for (const std::string &problem : problems) {
	    fprintf(stderr, "%s%s\n", prefix, problem.c_str());
	}
	fprintf(stderr, "%snothing written\n", prefix);
	return 1;
    }
    int threads = (int) std::min<size_t>((size_t) options.jobs, jobs.size());
    /* Jobs side by side already fill the cores; one at a time, a resize may. */
    options.libraryThreads = threads > 1 ? 1 : Pixgrid_DefaultThreads();
    PrepareOutput(threads);
    /* Standard output holds the result alone then. */
    bool toStdout = jobs.size() == 1 && jobs[0].output == "-";
    bool talk = !options.quiet && !toStdout;
    size_t written = RunAll(jobs, options, threads, talk);
    size_t failed = jobs.size() - written;
    if (talk) {
	printf("%zu written, %zu failed\n", written, failed);
    }
    return failed ? 1 : 0;
}
