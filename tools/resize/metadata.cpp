/*
 * metadata.cpp --
 *
 *	EXIF read and rewritten through libexif; the XMP orientation.
 */

#include <cstdlib>
#include <cstring>
#include <regex>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include "metadata.h"

namespace resize {

namespace {

const uint8_t exifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

/*
 * LoadExif --
 *	Parses a block, keeping unknown tags and the tags as they are (no
 *	entries added or dropped to follow the EXIF standard).
 * Results:
 *	A new ExifData (exif_data_unref it), or NULL for an empty block.
 */

ExifData *
LoadExif(
    const Bytes &exif)
{
    if (exif.empty()) {
	return nullptr;
    }
    /* libexif looks for the header of a JPEG APP1 marker. */
    Bytes block(exifHeader, exifHeader + 6);
    block.insert(block.end(), exif.begin(), exif.end());
    ExifData *dataPtr = exif_data_new();
    if (!dataPtr) {
	return nullptr;
    }
    exif_data_unset_option(dataPtr, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(dataPtr, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(dataPtr, block.data(), (unsigned) block.size());
    return dataPtr;
}

/*
 * SetDimension --
 *	Sets an EXIF-directory tag to a LONG value, replacing an entry of
 *	another format (a SHORT cannot hold every size).
 */

void
SetDimension(
    ExifData *dataPtr,
    ExifTag tag,
    int value)
{
    ExifContent *ifdPtr = dataPtr->ifd[EXIF_IFD_EXIF];
    ExifEntry *entryPtr = exif_content_get_entry(ifdPtr, tag);
    if (entryPtr) {
	exif_content_remove_entry(ifdPtr, entryPtr);
    }
    entryPtr = exif_entry_new();
    if (!entryPtr) {
	return;
    }
    exif_content_add_entry(ifdPtr, entryPtr);
    exif_entry_initialize(entryPtr, tag);
    if (entryPtr->format == EXIF_FORMAT_LONG && entryPtr->data) {
	exif_set_long(entryPtr->data, exif_data_get_byte_order(dataPtr), (ExifLong) value);
    }
    exif_entry_unref(entryPtr);
}

} // anonymous namespace

int
ExifOrientation(
    const Bytes &exif)
{
    ExifData *dataPtr = LoadExif(exif);
    if (!dataPtr) {
	return 1;
    }
    int orientation = 1;
    ExifEntry *entryPtr = exif_content_get_entry(dataPtr->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entryPtr && entryPtr->format == EXIF_FORMAT_SHORT && entryPtr->components >= 1
	    && entryPtr->data) {
	int value = exif_get_short(entryPtr->data, exif_data_get_byte_order(dataPtr));
	if (value >= 1 && value <= 8) {
	    orientation = value;
	}
    }
    exif_data_unref(dataPtr);
    return orientation;
}

Bytes
ExifForResult(
    const Bytes &exif,
    int width,
    int height,
    bool upright)
{
    ExifData *dataPtr = LoadExif(exif);
    Bytes result;
    if (!dataPtr) {
	return result;
    }
    /* The thumbnail shows the whole source, not the result. */
    if (dataPtr->data) {
	free(dataPtr->data);
	dataPtr->data = nullptr;
	dataPtr->size = 0;
    }
    ExifContent *ifd1Ptr = dataPtr->ifd[EXIF_IFD_1];
    while (ifd1Ptr->count > 0) {
	exif_content_remove_entry(ifd1Ptr, ifd1Ptr->entries[0]);
    }
    if (upright) {
	ExifEntry *entryPtr = exif_content_get_entry(dataPtr->ifd[EXIF_IFD_0],
		EXIF_TAG_ORIENTATION);
	if (entryPtr && entryPtr->format == EXIF_FORMAT_SHORT && entryPtr->data) {
	    exif_set_short(entryPtr->data, exif_data_get_byte_order(dataPtr), 1);
	}
    }
    if (dataPtr->ifd[EXIF_IFD_EXIF]->count > 0) {
	SetDimension(dataPtr, EXIF_TAG_PIXEL_X_DIMENSION, width);
	SetDimension(dataPtr, EXIF_TAG_PIXEL_Y_DIMENSION, height);
    }
    unsigned char *savedPtr = nullptr;
    unsigned int savedSize = 0;
    exif_data_save_data(dataPtr, &savedPtr, &savedSize);
    if (savedPtr && savedSize > 6 && std::memcmp(savedPtr, exifHeader, 6) == 0) {
	result.assign(savedPtr + 6, savedPtr + savedSize);
    }
    free(savedPtr);
    exif_data_unref(dataPtr);
    return result;
}

std::string
XmpUpright(
    const std::string &xmp)
{
    /* The property comes as an attribute or as an element. */
    static const std::regex attribute("(tiff:Orientation\\s*=\\s*[\"'])[0-9]+([\"'])");
    static const std::regex element("(<tiff:Orientation>\\s*)[0-9]+(\\s*</tiff:Orientation>)");
    std::string result = std::regex_replace(xmp, attribute, "$011$2");
    return std::regex_replace(result, element, "$011$2");
}

} // namespace resize
