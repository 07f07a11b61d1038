/*
 * pipeline.h --
 *
 *	One file through the steps of pixgrid-resize, in this order: read
 *	the header; size the result from the upright picture; decode rows;
 *	convert colour; resize (the area rule's stream, which also turns the
 *	picture upright, or the grid rule on the whole picture, turned
 *	upright after); fit the result to the output format; encode; write.
 */

#ifndef PIXGRID_RESIZE_PIPELINE_H
#define PIXGRID_RESIZE_PIPELINE_H

#include <string>
#include <vector>

#include "cli.h"
#include "formats/format.h"

namespace resize {

/* One input and where its result goes. */

struct Job {
    std::string input;			/* "-": standard input. */
    std::string output;			/* "-": standard output. */
    const FormatInfo *formatPtr;	/* NULL: the input's own format. */
};

/* What became of a job, printed by the front end in input order. */

struct Report {
    bool written = false;
    std::string size;			/* WIDTHxHEIGHT of the result. */
    std::string error;			/* Why nothing was written. */
    std::vector<std::string> notes;
};

/*
 * Runs one job. slot is the temporary-file slot of the worker running it.
 * Side effects: writes the output file or standard output.
 */

void		RunJob(const Job &job, const Options &options, int slot, Report &report);

/*
 * Every step from an open input to the encoded output (the fuzz target
 * feeds bytes through it). Returns false with report.error set.
 */

bool		ResizeToBytes(const Job &job, const Options &options, FILE *file,
		    Bytes &bytes, Report &report);

} // namespace resize

#endif /* PIXGRID_RESIZE_PIPELINE_H */
