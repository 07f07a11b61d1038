/*
 * names.h --
 *
 *	Naming the outputs and checking every name before anything is read
 *	or written: no input is ever written over, no existing output
 *	without -force, no two inputs into one output.
 */

#ifndef PIXGRID_RESIZE_NAMES_H
#define PIXGRID_RESIZE_NAMES_H

#include <string>
#include <vector>

#include "cli.h"
#include "pipeline.h"

namespace resize {

/*
 * Pairs each input with its output and output format. Returns false with
 * a message for a problem that ends the run at once.
 */

bool		PlanJobs(const Options &options, std::vector<Job> &jobs, std::string &message);

/* Every problem with the output names, one message each. */

std::vector<std::string>	CheckNames(const std::vector<Job> &jobs, const Options &options);

} // namespace resize

#endif /* PIXGRID_RESIZE_NAMES_H */
