/*
 * format.h --
 *
 *	The one small interface every file format of pixgrid-resize sits
 *	behind: a loader that reads a header and then streams stored rows,
 *	and a saver that encodes a finished raster with its metadata into
 *	bytes. Loaders are chosen by the first bytes of a file, savers by
 *	name or extension.
 */

#ifndef PIXGRID_RESIZE_FORMAT_H
#define PIXGRID_RESIZE_FORMAT_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../image.h"

namespace resize {

class Loader {
public:
    virtual ~Loader() {}

    /*
     * Reads the header of frame (or page) `frame`. Sets header.frames even
     * when the frame is out of range, and then returns false with an
     * empty message, so that the caller can say how many there are.
     * Returns false with the decoder's words for a file it cannot read.
     */
    virtual bool ReadHeader(int frame, Header &header, std::string &error) = 0;

    /*
     * Delivers the stored rows of the frame read by ReadHeader, in order.
     * Returns false with the decoder's words when it cannot go on; data it
     * had to replace on the way is reported in damage instead.
     */
    virtual bool ReadRows(RowSink &sink, std::string &error) = 0;

    std::vector<std::string> notes;	/* Warnings that lost no pixel. */
    std::string damage;			/* Why some pixels are not the file's. */
};

/* What the alpha channel becomes in a format. */

enum class AlphaKeeps { Full, Binary, None };

struct SaveOptions {
    int quality = 0;			/* 1 .. 100, 0: the format's default. */
    std::vector<std::string> *notesPtr = nullptr;	/* What the encoding lost. */
};

/*
 * Encodes a raster into the bytes of a file. The raster's layout is one
 * the format takes (see FormatInfo); metadata fields the format cannot
 * carry are ignored. Returns false with a message on failure.
 */

typedef bool (SaveProc)(const Raster &raster, const Metadata &meta,
	const SaveOptions &options, Bytes &out, std::string &error);

struct FormatInfo {
    const char *name;			/* For -format, and for messages. */
    const char *label;
    std::vector<const char *> extensions;	/* The first is -format's. */
    AlphaKeeps alpha;
    bool sixteenBits;			/* Writes 16-bit samples. */
    bool greyOnly;			/* Always grey (PGM). */
    SaveProc *save;
};

/* Every format written, in the order messages list them. */

const std::vector<FormatInfo> &	WrittenFormats();

/* Formats of an earlier version that are no longer written: name, label. */

struct RefusedFormat {
    const char *name, *label;
    std::vector<const char *> extensions;
};
const std::vector<RefusedFormat> &	RefusedFormats();

const FormatInfo *	FormatByName(const std::string &name);
const FormatInfo *	FormatByExtension(const std::string &extension);
const RefusedFormat *	RefusedByName(const std::string &name);
const RefusedFormat *	RefusedByExtension(const std::string &extension);

/* "JPEG, PNG, ..., GIF and BMP": every written format, for messages. */

std::string		WrittenLabels();

/*
 * A loader for a file by its first bytes, or NULL when no loader knows
 * them. Sets formatName to the name of the format written alike ("jpeg",
 * "png", ...) or "" when the format is read only. The file is positioned
 * at its start.
 */

std::unique_ptr<Loader>	OpenLoader(FILE *file, const char *&formatName);

/* The loaders and savers of each format, in formats/NAME.cpp. */

bool IsJpeg(const uint8_t *head, size_t n);
bool IsPng(const uint8_t *head, size_t n);
bool IsTiff(const uint8_t *head, size_t n);
bool IsWebp(const uint8_t *head, size_t n);
bool IsGif(const uint8_t *head, size_t n);
bool IsPnm(const uint8_t *head, size_t n);
bool IsBmp(const uint8_t *head, size_t n);

std::unique_ptr<Loader> NewJpegLoader(FILE *file);
std::unique_ptr<Loader> NewPngLoader(FILE *file);
std::unique_ptr<Loader> NewTiffLoader(FILE *file);
std::unique_ptr<Loader> NewWebpLoader(FILE *file);
std::unique_ptr<Loader> NewGifLoader(FILE *file);
std::unique_ptr<Loader> NewStbLoader(FILE *file);	/* PNM, BMP. */

SaveProc SaveJpeg, SavePng, SaveTiff, SaveWebp, SaveGif, SavePnm, SaveBmp;

/* Library versions, for --version. */

std::string		CodecVersions();

} // namespace resize

#endif /* PIXGRID_RESIZE_FORMAT_H */
