/*
 * cli.cpp --
 *
 *	Reads the command line of pixgrid-resize. Options may stand anywhere
 *	before "--"; a word of a minus sign and a digit, such as a negative
 *	size, is an operand, and so is "-" alone (standard input or output).
 */

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cli.h"
#include "formats/format.h"

namespace resize {

// Turns the words of the command line into an Options record and, given an image's dimensions,
// works out the size of the result. ParseCommandLine first sorts the words into flags, option
// values and operands; only then does it check the values, read the size from -fit or the first
// operand, and count the files. The size travels as a SizeRequest, in which a zero edge means "not
// given", and TargetSize resolves it against the real width and height. Nothing is printed here:
// failures come back as a message with false or a ParseResult.
const char toolVersion[] = "0.1";

const char usageText[] =
"usage: pixgrid-resize ?options? SIZE INPUT OUTPUT\n"
"       pixgrid-resize ?options? SIZE -outdir DIR INPUT...\n"
"SIZE is WIDTHxHEIGHT, WIDTHx or xHEIGHT (the other edge keeps the aspect\n"
"ratio) or N%; -fit WxH instead shrinks to fit inside that box. INPUT or\n"
"OUTPUT \"-\" is standard input or output.\n"
"Options: -alpha F, -fit WxH, -format NAME, -quality N, -frame N, -force,\n"
"-quiet, -outdir DIR, -rule area|grid, -blend weighted|straight,\n"
"-orient auto|none, -strip, -srgb, -damaged fail|ok, -jobs N, --version;\n"
"\"--\" ends the options. See pixgrid-resize(1).";

namespace {

/* The largest result: what a photo of four bytes a pixel holds. */
const long double maxBytes = 2147483647.0L;
const char formSizes[] = "expected WIDTHxHEIGHT, WIDTHx, xHEIGHT or N%, such as 640x480";
const char fitSizes[] = "-fit needs WIDTHxHEIGHT, such as 640x480";
/* Edges beyond this are too large anyway; it keeps products exact enough. */
const long long hugeEdge = 1000000000000000LL;

// A name added here also needs a branch in CheckValues, or its value is accepted and ignored. -fit
// is the exception: ParseCommandLine keeps it aside because it supplies the size.
const char *valueOptions[] = {"-alpha", "-fit", "-format", "-quality", "-frame", "-outdir",
    "-rule", "-blend", "-orient", "-damaged", "-jobs"};
const char *flagOptions[] = {"-force", "-quiet", "-strip", "-srgb"};

// Refuses signs, spaces and the empty string, so callers need only bound the length before
// converting with atoi.
bool
IsDigits(const std::string &text)
{
    if (text.empty()) {
	return false;
    }
    for (char c : text) {
	if (c < '0' || c > '9') {
	    return false;
	}
    }
    return true;
}

/* An edge as typed: optional minus, digits (empty: not given). */

bool
ParseEdge(const std::string &text, long long &value, bool &given)
{
    // An empty edge succeeds with value 0 and given false, which is how "640x" and "x480" get
    // through; the caller must refuse a lone "x".
    given = !text.empty();
    value = 0;
    if (!given) {
	return true;
    }
    bool negative = text[0] == '-';
    std::string digits = negative ? text.substr(1) : text;
    if (!IsDigits(digits)) {
	return false;
    }
    // Leading zeros go first so that the length measures the magnitude: "000640" becomes "640".
    // More than 15 digits becomes hugeEdge, which keeps atoll from overflowing and still fails the
    // byte limit in ParseSize.
    size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    value = digits.size() > 15 ? hugeEdge : std::atoll(digits.c_str());
    if (negative) {
	value = -value;
    }
    return true;
}

std::string
BadSize(const std::string &text, const std::string &reason)
{
    return "bad size \"" + text + "\": " + reason;
}

/*
 * ParseSize --
 *	Reads WIDTHxHEIGHT, WIDTHx, xHEIGHT or N%.
 * Results:
 *	false with a "bad size" message for anything else, for a zero or
 *	negative edge, and for a size no result can have.
 */

bool
ParseSize(
    const std::string &text,
    SizeRequest &size,
    std::string &message)
{
    size = SizeRequest();
    size.text = text;
    if (!text.empty() && text.back() == '%') {
	std::string body = text.substr(0, text.size() - 1);
	// For "%" alone the body is empty and body[0] is the terminating null, so number is empty too
	// and the form is refused below.
	std::string number = body[0] == '-' ? body.substr(1) : body;
	size_t dot = number.find('.');
	std::string whole = number.substr(0, dot);
	std::string fraction = dot == std::string::npos ? "" : number.substr(dot + 1);
	// Accepts "50", "12.5" and ".5" but not "5." or ".". Checking the shape first keeps out the
	// exponents, hexadecimal and "inf" that strtod would take.
	bool wellFormed = (whole.empty() || IsDigits(whole))
	    && (dot == std::string::npos || IsDigits(fraction))
	    && !(whole.empty() && dot == std::string::npos);
	if (wellFormed) {
	    size.percent = true;
	    size.percentValue = std::strtod(body.c_str(), nullptr);
	    // A minus sign was let through the shape check so that "-5%" gets this message rather than
	    // the general one about the form.
	    if (!(size.percentValue > 0)) {
		message = BadSize(text, "a percentage must be more than 0");
		return false;
	    }
	    return true;
	}
    }
    size_t x = text.find_first_of("xX");
    long long width = 0, height = 0;
    bool hasWidth = false, hasHeight = false;
    // The split is at the first x, so in "10x20x30" the height text is "20x30", which fails as
    // digits.
    if (x == std::string::npos || !ParseEdge(text.substr(0, x), width, hasWidth)
	    || !ParseEdge(text.substr(x + 1), height, hasHeight) || (!hasWidth && !hasHeight)) {
	message = BadSize(text, formSizes);
	return false;
    }
    // Refusing a typed 0 here leaves a zero edge in SizeRequest with one meaning: not given.
    if ((hasWidth && width < 1) || (hasHeight && height < 1)) {
	message = BadSize(text, "width and height must be at least 1");
	return false;
    }
    // A missing edge counts as 1, the least it can become, so only hopeless sizes are refused this
    // early. 30000x20000 needs 2400000000 bytes and fails; "30000x" passes and is checked again in
    // TargetSize.
    if ((long double) (hasWidth ? width : 1) * (hasHeight ? height : 1) * 4 > maxBytes) {
	message = BadSize(text, "an image of that size needs more than 2147483647 bytes");
	return false;
    }
    size.width = width;
    size.height = height;
    return true;
}

bool
ParseBox(const std::string &text, SizeRequest &size, std::string &message)
{
    if (!ParseSize(text, size, message)) {
	return false;
    }
    // ParseSize has already refused typed zeros, so a 0 here is an omitted edge, as in "640x". A
    // box needs both.
    if (size.percent || size.width == 0 || size.height == 0) {
	message = BadSize(text, fitSizes);
	return false;
    }
    size.fit = true;
    return true;
}

/* length x numerator / denominator, to the nearest pixel and at least 1. */

long long
Scaled(long long length, double numerator, double denominator)
{
    double value = std::round((double) length * numerator / denominator);
    // The limits are applied before the cast, since converting a double that long long cannot hold
    // is undefined. A height of 2 scaled by 100/3000 rounds to 0 and becomes 1.
    return value < 1 ? 1 : value > (double) hugeEdge ? hugeEdge : (long long) value;
}

bool
InList(const std::string &word, const char *const *list, size_t n)
{
    for (size_t i = 0; i < n; i++) {
	if (word == list[i]) {
	    return true;
	}
    }
    return false;
}

std::string
FormatNames()
{
    std::string names;
    for (const FormatInfo &format : WrittenFormats()) {
	names += (names.empty() ? "" : ", ") + std::string(format.name);
    }
    return names;
}

/*
 * CheckValues --
 *	Reads the values of the options that take one.
 * Results:
 *	false with a message naming the option and the value as typed.
 */

bool
CheckValues(
    const std::vector<std::pair<std::string, std::string>> &values,
    Options &options,
    std::string &message)
{
    // Pairs come in the order typed, so the last of a repeated option wins, but a bad earlier
    // value still fails.
    for (const auto &entry : values) {
	const std::string &name = entry.first, &value = entry.second;
	if (name == "-alpha") {
	    char *endPtr = nullptr;
	    double alpha = std::strtod(value.c_str(), &endPtr);
	    // The empty value needs its own test: strtod would stop at its terminating null and look
	    // successful. Trailing text such as "0.5x" leaves endPtr short of the end.
	    if (value.empty() || *endPtr != '\0' || std::isnan(alpha)) {
		message = "bad alpha factor \"" + value + "\": expected a real number";
		return false;
	    }
	    options.alpha = alpha;
	} else if (name == "-quality") {
	    // The length test comes before atoi, so no more than three digits are converted; "0100" is
	    // refused for its length.
	    if (!IsDigits(value) || value.size() > 3 || std::atoi(value.c_str()) < 1
		    || std::atoi(value.c_str()) > 100) {
		message = "bad quality \"" + value + "\": expected an integer from 1 to 100";
		return false;
	    }
	    options.quality = std::atoi(value.c_str());
	} else if (name == "-frame") {
	    // Nine digits make at most 999999999, which fits a 32-bit int.
	    if (!IsDigits(value) || value.size() > 9) {
		message = "bad frame \"" + value + "\": expected 0 (the first frame), 1, 2, ...";
		return false;
	    }
	    options.frame = std::atoi(value.c_str());
	    options.frameGiven = true;
	} else if (name == "-format") {
	    // Asked before FormatByName so that a format known but not written gets its own
	    // explanation instead of "unknown format".
	    if (const RefusedFormat *refused = RefusedByName(value)) {
		message = std::string("cannot write ") + refused->label + ": the formats written are "
		    + WrittenLabels();
		return false;
	    }
	    if (!FormatByName(value)) {
		message = "unknown format \"" + value + "\": use one of " + FormatNames();
		return false;
	    }
	    options.formatName = value;
	} else if (name == "-outdir") {
	    options.outdir = value;
	    options.outdirGiven = true;
	} else if (name == "-rule") {
	    if (value != "area" && value != "grid") {
		message = "bad rule \"" + value + "\": expected area or grid";
		return false;
	    }
	    options.rule = value == "area" ? Rule::Area : Rule::Grid;
	} else if (name == "-blend") {
	    if (value != "weighted" && value != "straight") {
		message = "bad blend \"" + value + "\": expected weighted or straight";
		return false;
	    }
	    options.blend = value == "weighted" ? PIXGRID_BLEND_WEIGHTED : PIXGRID_BLEND_STRAIGHT;
	} else if (name == "-orient") {
	    if (value != "auto" && value != "none") {
		message = "bad orientation \"" + value + "\": expected auto or none";
		return false;
	    }
	    options.orient = value == "auto";
	} else if (name == "-damaged") {
	    if (value != "fail" && value != "ok") {
		message = "bad -damaged \"" + value + "\": expected fail or ok";
		return false;
	    }
	    options.damagedOk = value == "ok";
	} else if (name == "-jobs") {
	    // Since 0 is refused, ParseCommandLine can use a job count of 0 to mean that none was
	    // chosen.
	    if (!IsDigits(value) || value.size() > 4 || std::atoi(value.c_str()) < 1) {
		message = "bad jobs \"" + value + "\": expected a whole number from 1 to 9999";
		return false;
	    }
	    options.jobs = std::atoi(value.c_str());
	}
    }
    return true;
}

/*
 * CheckOperandCount --
 *	Says what is missing or too much among the files.
 */

bool
CheckOperandCount(
    const Options &options,
    bool sizeGiven,
    std::string &message)
{
    size_t n = options.files.size();
    if (!sizeGiven) {
	message = "missing SIZE, INPUT and OUTPUT";
    } else if (options.outdirGiven) {
	if (n == 0) {
	    message = "missing INPUT: -outdir DIR needs at least one input file";
	}
    } else if (n == 0) {
	message = "missing INPUT and OUTPUT";
    } else if (n == 1) {
	message = "missing OUTPUT after \"" + options.files[0]
	    + "\" (several inputs need -outdir DIR)";
    } else if (n > 2) {
	message = std::to_string(n) + " files named: SIZE INPUT OUTPUT takes two;"
	    " give -outdir DIR to resize several files";
    }
    // The message doubles as the verdict, so it must be empty on entry; that holds for the string
    // passed to ParseCommandLine too.
    return message.empty();
}

} // anonymous namespace

/*
 * ParseCommandLine --
 *	Splits the words into options and operands and checks them.
 * Results:
 *	Ok; Error with a message; or Usage with a message, after which the
 *	usage text belongs.
 */

ParseResult
ParseCommandLine(
    int argc,
    char **argv,
    Options &options,
    std::string &message)
{
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::string> operands;
    std::string fit;
    bool fitGiven = false;
    for (int i = 1; i < argc; i++) {
	std::string word = argv[i];
	if (word == "--") {
	    // Later words are taken as they are, even those starting with a minus sign. If "--" is
	    // last, the range is empty.
	    operands.insert(operands.end(), argv + i + 1, argv + argc);
	    break;
	}
	if (word == "-h" || word == "-help" || word == "--help") {
	    options.help = true;
	} else if (word == "--version" || word == "-version") {
	    options.version = true;
	} else if (InList(word, flagOptions, sizeof(flagOptions) / sizeof(*flagOptions))) {
	    options.force |= word == "-force";
	    options.quiet |= word == "-quiet";
	    options.strip |= word == "-strip";
	    options.srgb |= word == "-srgb";
	} else if (InList(word, valueOptions, sizeof(valueOptions) / sizeof(*valueOptions))) {
	    if (i + 1 >= argc) {
		message = "option " + word + " needs a value";
		return ParseResult::Usage;
	    }
	    if (word == "-fit") {
		// The next word is consumed whatever it looks like, so an option's name can be taken as a
		// value.
		fit = argv[++i];
		fitGiven = true;
	    } else {
		values.emplace_back(word, argv[++i]);
	    }
	} else if (word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9')) {
	    // Words like "-640x480" pass on as operands, so ParseSize can complain about the negative
	    // edge.
	    message = "unknown option \"" + word + "\"";
	    return ParseResult::Usage;
	} else {
	    operands.push_back(word);
	}
    }
    // Help and version need no size or files and skip the checks below, but an unknown option or a
    // missing value has already returned Usage.
    if (options.help || options.version) {
	return ParseResult::Ok;
    }
    if (!CheckValues(values, options, message)) {
	return ParseResult::Error;
    }
    bool sizeGiven;
    if (fitGiven) {
	if (!ParseBox(fit, options.size, message)) {
	    return ParseResult::Error;
	}
	// With -fit there is no SIZE operand: a size typed as well would be counted as a file.
	options.files = operands;
	sizeGiven = true;
    } else {
	sizeGiven = !operands.empty();
	if (sizeGiven) {
	    if (!ParseSize(operands[0], options.size, message)) {
		return ParseResult::Error;
	    }
	    options.files.assign(operands.begin() + 1, operands.end());
	}
    }
    if (!CheckOperandCount(options, sizeGiven, message)) {
	return ParseResult::Usage;
    }
    if (options.jobs == 0) {
	// hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
	options.jobs = (int) std::max(1u, std::thread::hardware_concurrency());
    }
    return ParseResult::Ok;
}

/*
 * TargetSize --
 *	A missing edge keeps the aspect ratio and a percentage scales both
 *	edges, to the nearest pixel and at least 1; -fit shrinks to fit
 *	inside its box, keeping the aspect ratio, and never enlarges.
 */

bool
TargetSize(
    const SizeRequest &size,
    int width,
    int height,
    int &targetWidth,
    int &targetHeight,
    std::string &message)
{
    long long w, h;
    if (size.fit) {
	// An image already inside the box keeps its size, which is what stops -fit from enlarging.
	if (width <= size.width && height <= size.height) {
	    w = width;
	    h = height;
	} else if ((long double) size.width * height <= (long double) size.height * width) {
	    /* The width is the tighter limit. */
	    w = size.width;
	    // The test above compares the two ratios by cross-multiplying. For 4000x3000 in 800x800,
	    // 800 x 3000 is below 800 x 4000, so the width is 800 and the height 3000 x 800 / 4000 =
	    // 600.
	    h = Scaled(height, (double) size.width, width);
	} else {
	    w = Scaled(width, (double) size.height, height);
	    h = size.height;
	}
    } else if (size.percent) {
	// Each edge is rounded by itself: 50% of 641x480 is 321x240, as 320.5 rounds up.
	w = Scaled(width, size.percentValue, 100);
	h = Scaled(height, size.percentValue, 100);
    } else {
	w = size.width;
	h = size.height;
	// ParseSize guarantees at least one edge, so at most one is derived: "x300" on 1200x900 gives
	// a width of 400. The source edges are divisors and must not be zero.
	if (w == 0) {
	    w = Scaled(width, (double) h, height);
	} else if (h == 0) {
	    h = Scaled(height, (double) w, width);
	}
    }
    // Derived edges are known only now: "20000x" passes ParseSize, but a 1000x2000 source makes it
    // 20000x40000, or 3200000000 bytes. With both edges at least 1, passing this also means each
    // fits the int casts below.
    if ((long double) w * h * 4 > maxBytes) {
	message = BadSize(size.text, std::to_string(width) + "x" + std::to_string(height)
		+ " would become " + std::to_string(w) + "x" + std::to_string(h)
		+ ", which needs more than 2147483647 bytes");
	return false;
    }
    targetWidth = (int) w;
    targetHeight = (int) h;
    return true;
}

} // namespace resize
