/*
 * cli.h --
 *
 *	The command line of pixgrid-resize: its options, the size forms and
 *	the size of a result, and the usage text.
 */

#ifndef PIXGRID_RESIZE_CLI_H
#define PIXGRID_RESIZE_CLI_H

#include <string>
#include <vector>

#include "area_stream.h"

namespace resize {

enum class Rule { Area, Grid };

/*
 * A size as typed: WxH, Wx, xH (a missing edge is 0), N%, or the box of
 * -fit. Edges are checked on parsing, so they fit in a long long.
 */

struct SizeRequest {
    std::string text;			/* As typed, for messages. */
    bool percent = false;
    double percentValue = 0;
    long long width = 0, height = 0;
    bool fit = false;
};

struct Options {
    bool help = false, version = false;
    double alpha = 1.0;
    std::string formatName;		/* -format as typed, or empty. */
    std::string outdir;
    bool outdirGiven = false;
    int quality = 0;			/* 0: the format's default. */
    int frame = 0;
    bool frameGiven = false;
    bool force = false, quiet = false;
    bool strip = false, srgb = false, damagedOk = false;
    bool orient = true;			/* -orient auto (true) or none. */
    Rule rule = Rule::Area;
    PixgridBlend blend = PIXGRID_BLEND_WEIGHTED;
    int jobs = 0;			/* 0: the number of cores. */
    int libraryThreads = 1;		/* For one resize: set by main, 1 when
					 * jobs run side by side. */
    SizeRequest size;
    std::vector<std::string> files;
    unsigned long long maxSourcePixels = 0;	/* 0: none (set by the fuzz target). */
};

enum class ParseResult {
    Ok,
    Error,				/* Print the message. */
    Usage				/* Print the message, then the usage. */
};

ParseResult	ParseCommandLine(int argc, char **argv, Options &options,
		    std::string &message);

/*
 * The size of the result for a source of width x height pixels (the
 * upright size). Returns false with a "bad size" message when the result
 * would be too large.
 */

bool		TargetSize(const SizeRequest &size, int width, int height,
		    int &targetWidth, int &targetHeight, std::string &message);

extern const char usageText[];
extern const char toolVersion[];

} // namespace resize

#endif /* PIXGRID_RESIZE_CLI_H */
