/*
 * names.cpp --
 *
 *	Output names and the checks that keep every file safe.
 */

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "names.h"
#include "output.h"

namespace resize {

namespace {

std::string
Quoted(const std::string &name)
{
    return "\"" + name + "\"";
}

std::string
Tail(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* The folder of a path as Tcl's "file dirname" gives it. */

std::string
Dirname(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
	return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string
Extension(const std::string &path)
{
    std::string tail = Tail(path);
    size_t dot = tail.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : tail.substr(dot);
}

std::string
RootName(const std::string &tail)
{
    size_t dot = tail.rfind('.');
    return dot == std::string::npos || dot == 0 ? tail : tail.substr(0, dot);
}

std::string
Join(const std::string &dir, const std::string &name)
{
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

/* A path with its folder resolved: one spelling for one place. */

std::string
Normalize(const std::string &path)
{
    char resolved[PATH_MAX];
    std::string dir = Dirname(path);
    if (realpath(dir.c_str(), resolved)) {
	return Join(resolved, Tail(path));
    }
    return path;
}

std::string
KnownExtensions()
{
    std::string all;
    for (const FormatInfo &format : WrittenFormats()) {
	for (const char *ext : format.extensions) {
	    all += std::string(all.empty() ? "" : ", ") + ext;
	}
    }
    return all;
}

bool
IsDirectory(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/*
 * FormatOfName --
 *	The format a file name asks for by its extension.
 * Results:
 *	NULL with a message for an extension of a format no longer written.
 */

const FormatInfo *
FormatOfName(const std::string &name, std::string &message)
{
    std::string ext = Extension(name);
    if (const RefusedFormat *refused = RefusedByExtension(ext)) {
	message = "cannot write " + Quoted(name) + ": " + refused->label
	    + " is not written; the formats written are " + WrittenLabels();
	return nullptr;
    }
    return FormatByExtension(ext);
}

} // anonymous namespace

bool
PlanJobs(
    const Options &options,
    std::vector<Job> &jobs,
    std::string &message)
{
    const FormatInfo *named = options.formatName.empty() ? nullptr
	: FormatByName(options.formatName);
    if (!options.outdirGiven) {
	Job job{options.files[0], options.files[1], named};
	if (job.output == "-") {
	    jobs.push_back(job);
	    return true;
	}
	if (IsDirectory(job.output)) {
	    /* Named in CheckNames, with the other problems. */
	    jobs.push_back(job);
	    return true;
	}
	const FormatInfo *byName = FormatOfName(job.output, message);
	if (!message.empty()) {
	    return false;
	}
	if (!named) {
	    if (!byName) {
		message = "unknown output format for " + Quoted(job.output) + ": use one of "
		    + KnownExtensions() + ", or name one with -format";
		return false;
	    }
	    job.formatPtr = byName;
	} else if (byName && byName != named) {
	    message = Quoted(job.output) + " is named as a " + byName->label
		+ " file but -format asks for " + named->label;
	    return false;
	}
	jobs.push_back(job);
	return true;
    }
    const std::string &dir = options.outdir;
    struct stat info;
    if (stat(dir.c_str(), &info) != 0) {
	message = "no such directory " + Quoted(dir);
	return false;
    }
    if (!S_ISDIR(info.st_mode)) {
	message = "cannot write into " + Quoted(dir) + ": it is not a directory";
	return false;
    }
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
	message = "cannot write into " + Quoted(dir) + ": " + SystemReason(errno);
	return false;
    }
    for (const std::string &input : options.files) {
	if (input == "-") {
	    message = "standard input (\"-\") has no name for -outdir: give SIZE - OUTPUT";
	    return false;
	}
	std::string tail = Tail(input);
	Job job{input, "", named};
	if (named) {
	    job.output = Join(dir, RootName(tail) + named->extensions[0]);
	} else {
	    job.output = Join(dir, tail);
	    job.formatPtr = FormatOfName(tail, message);
	    if (!message.empty()) {
		return false;
	    }
	    if (!job.formatPtr) {
		message = "cannot tell the output format for " + Quoted(input)
		    + " from its name: name one with -format";
		return false;
	    }
	}
	jobs.push_back(job);
    }
    return true;
}

std::vector<std::string>
CheckNames(
    const std::vector<Job> &jobs,
    const Options &options)
{
    std::set<std::string> inputs;
    std::set<std::pair<dev_t, ino_t>> inputFiles;
    for (const Job &job : jobs) {
	struct stat info;
	if (job.input == "-") {
	    continue;
	}
	inputs.insert(Normalize(job.input));
	if (stat(job.input.c_str(), &info) == 0) {
	    inputFiles.insert({info.st_dev, info.st_ino});
	}
    }
    std::vector<std::string> problems;
    std::map<std::string, std::string> outputs;
    for (const Job &job : jobs) {
	if (job.output == "-") {
	    continue;
	}
	const std::string &output = job.output;
	std::string key = Normalize(output);
	auto previous = outputs.find(key);
	if (previous != outputs.end()) {
	    problems.push_back(Quoted(previous->second) + " and " + Quoted(job.input)
		    + " would both be written to " + Quoted(output));
	    continue;
	}
	outputs[key] = job.input;
	/* The same file may hide behind another name: a link, or "./". */
	struct stat info;
	bool exists = lstat(output.c_str(), &info) == 0;
	bool same = inputs.count(key) > 0;
	if (stat(output.c_str(), &info) == 0 && inputFiles.count({info.st_dev, info.st_ino})) {
	    same = true;
	}
	std::string dir = Dirname(output);
	if (same) {
	    problems.push_back("refusing to write over the input " + Quoted(output));
	} else if (IsDirectory(output)) {
	    problems.push_back("cannot write " + Quoted(output) + ": it is a directory");
	} else if (!IsDirectory(dir)) {
	    problems.push_back("cannot write " + Quoted(output) + ": no such directory "
		    + Quoted(dir));
	} else if (access(dir.c_str(), W_OK | X_OK) != 0) {
	    problems.push_back("cannot write " + Quoted(output) + ": " + SystemReason(errno));
	} else if (exists && !options.force) {
	    /* SIZE a.jpg b.jpg, from a pattern that meant both as inputs. */
	    problems.push_back(Quoted(output) + " exists; give -force to replace it"
		    + std::string(options.outdirGiven ? ""
			: ", or -outdir DIR to resize several files into a folder"));
	}
    }
    return problems;
}

} // namespace resize
