/*
 * output.cpp --
 *
 *	Complete files only: a temporary file beside the output, renamed
 *	without replacing, removed on failure and on the signals that end a
 *	run.
 */

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "output.h"

extern char **environ;

namespace resize {

namespace {

/*
 * The test hook: a shell command run just before the rename, with the
 * output's name as $1, so that a test can make the output appear (or send
 * a signal) in the window between the name check and the rename.
 */
const char hookVariable[] = "PIXGRID_RESIZE_TEST_BEFORE_RENAME";

/* A temporary file's name, where the signal handler can find it. */
struct Slot {
    char path[4096];
    volatile sig_atomic_t active;
};
Slot *slotsPtr = nullptr;
int slotCount = 0;
std::atomic<unsigned> serial{0};

/*
 * RemoveAndDie --
 *	Removes every unfinished file, then ends the process by the same
 *	signal, so that the caller sees how it ended. Only async-signal-safe
 *	calls.
 */

void
RemoveAndDie(int sig)
{
    for (int i = 0; i < slotCount; i++) {
	if (slotsPtr[i].active) {
	    unlink(slotsPtr[i].path);
	}
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void
RunHook(const std::string &output)
{
    const char *command = getenv(hookVariable);
    if (!command || !*command) {
	return;
    }
    /* Not system(): it would hold off SIGINT while the hook runs. */
    const char *args[] = {"sh", "-c", command, "sh", output.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, (char **) args, environ) == 0) {
	int status;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
    }
}

bool
WriteAll(int fd, const Bytes &data, int &error)
{
    size_t done = 0;
    while (done < data.size()) {
	ssize_t n = write(fd, data.data() + done, data.size() - done);
	if (n < 0) {
	    if (errno == EINTR) {
		continue;
	    }
	    error = errno;
	    return false;
	}
	done += (size_t) n;
    }
    return true;
}

/*
 * Place --
 *	Gives the temporary file the output's name: replacing with -force,
 *	otherwise never (renameat2's RENAME_NOREPLACE, or a hard link where
 *	the file system has no such rename).
 */

bool
Place(const std::string &temporary, const std::string &output, bool force, int &error)
{
    if (force) {
	if (rename(temporary.c_str(), output.c_str()) == 0) {
	    return true;
	}
	error = errno;
	return false;
    }
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, output.c_str(), RENAME_NOREPLACE) == 0) {
	return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
	error = errno;
	return false;
    }
    if (link(temporary.c_str(), output.c_str()) != 0) {
	error = errno;
	return false;
    }
    unlink(temporary.c_str());
    return true;
}

} // anonymous namespace

std::string
SystemReason(int error)
{
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1
	    && text[1] >= 'A' && text[1] <= 'Z')) {
	text[0] = (char) (text[0] - 'A' + 'a');
    }
    return text;
}

void
PrepareOutput(int slots)
{
    slotCount = slots;
    slotsPtr = new Slot[(size_t) slots]();
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = RemoveAndDie;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
	sigaction(sig, &action, nullptr);
    }
}

bool
WriteBeside(
    const std::string &output,
    const Bytes &data,
    bool force,
    int slot,
    std::string &error)
{
    size_t slash = output.rfind('/');
    std::string dir = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    std::string tail = slash == std::string::npos ? output : output.substr(slash + 1);
    Slot &s = slotsPtr[slot];
    int fd = -1;
    std::string temporary;
    for (int attempt = 0; fd < 0; attempt++) {
	temporary = dir + "." + tail + "." + std::to_string(getpid()) + "-"
	    + std::to_string(serial++) + ".partial";
	if (temporary.size() >= sizeof(s.path)) {
	    error = SystemReason(ENAMETOOLONG);
	    return false;
	}
	/* Named for the handler before it exists: removing a name not yet
	 * made is harmless, a file made but not named would be left. */
	std::memcpy(s.path, temporary.c_str(), temporary.size() + 1);
	s.active = 1;
	fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
	if (fd < 0 && (errno != EEXIST || attempt > 100)) {
	    s.active = 0;
	    error = SystemReason(errno);
	    return false;
	}
    }
    int code = 0;
    bool ok = WriteAll(fd, data, code);
    if (close(fd) != 0 && ok) {
	ok = false;
	code = errno;
    }
    if (ok) {
	RunHook(output);
	ok = Place(temporary, output, force, code);
    }
    if (!ok) {
	unlink(temporary.c_str());
	error = code == EEXIST ? "it exists now; give -force to replace it"
	    : code == EISDIR ? "it is a directory" : SystemReason(code);
    }
    s.active = 0;
    return ok;
}

bool
WriteStandardOutput(
    const Bytes &data,
    std::string &error)
{
    int code = 0;
    if (!WriteAll(1, data, code)) {
	error = SystemReason(code);
	return false;
    }
    return true;
}

} // namespace resize
