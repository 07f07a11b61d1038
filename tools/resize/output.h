/*
 * output.h --
 *
 *	Writing a result so that no file is ever lost: into a new file made
 *	with O_EXCL beside the output (so never through a symbolic link),
 *	renamed onto the output once complete, without replacing a file that
 *	appeared meanwhile unless -force was given. The new file is removed
 *	on every failure and when SIGINT, SIGTERM or SIGHUP ends the run.
 */

#ifndef PIXGRID_RESIZE_OUTPUT_H
#define PIXGRID_RESIZE_OUTPUT_H

#include <string>

#include "image.h"

namespace resize {

/*
 * Installs the signal handlers that remove unfinished files, and makes a
 * write past the file-size limit or into a closed pipe fail instead of
 * ending the process. slots is the most files written at once.
 */

void		PrepareOutput(int slots);

/*
 * Writes data as the file output, using temporary-file slot `slot`.
 * Returns false with the system's reason (never naming the temporary
 * file); nothing is left behind then.
 */

bool		WriteBeside(const std::string &output, const Bytes &data, bool force,
		    int slot, std::string &error);

/* Writes data to standard output. */

bool		WriteStandardOutput(const Bytes &data, std::string &error);

/* The system's reason for errno, as the tool's messages put it. */

std::string	SystemReason(int error);

} // namespace resize

#endif /* PIXGRID_RESIZE_OUTPUT_H */
