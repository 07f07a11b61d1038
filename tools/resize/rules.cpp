/*
 * rules.cpp --
 *
 *	The two rules behind one interface.
 */

#include <cstdlib>
#include <cstring>


#include <tk.h>

#include "upright.h"
#include "resample.h"		/* The grid rule, src/grid. */
#include "rules.h"

namespace resize {

namespace {

/* A row as the colour step leaves it: its colour, the source's alpha and bits. */

struct RowLayout {
    int colourChannels;
    bool alpha;
    int bits;
    // At most 3 + 1 = 4 samples, which is the room GridResizer::Row has in its v array.
    int samples() const { return colourChannels + (alpha ? 1 : 0); }
};

// Both rules take their row layout from here, so the converter's buffer and the code that reads it
// agree on sample count and depth. The colour step can change the channels but alpha is carried
// over from the source.
RowLayout
ConvertedLayout(const ResizePlan &plan)
{
    const ColourStep &colour = *plan.colourPtr;
    Colour c = colour.active() ? colour.outputColour : plan.source.colour;
    RowLayout layout;
    layout.colourChannels = c == Colour::Grey ? 1 : 3;
    layout.alpha = plan.source.alpha;
    // CMYK rows count as 8 bits whatever depth the source states; other rows keep their source
    // depth.
    layout.bits = plan.source.colour == Colour::Cmyk ? 8 : plan.source.bits;
    return layout;
}

/* Applies the colour step to a row, or passes it on as it is. */

class RowConverter {
public:
    RowConverter(const ResizePlan &plan) : colour(*plan.colourPtr), width(plan.source.width) {
	RowLayout layout = ConvertedLayout(plan);
	if (colour.active()) {
	    // Room for one row only, in bytes: 100 pixels of 16-bit RGB with alpha take 100 * 4 * 2 =
	    // 800. An inactive step needs no buffer.
	    buffer.resize((size_t) width * (size_t) layout.samples() * (size_t) (layout.bits / 8));
	}
    }
    // The result is either the caller's own row or the shared buffer, which the next call
    // overwrites, so it must be used before then.
    const uint8_t *Convert(const uint8_t *rowPtr) {
	if (!colour.active()) {
	    return rowPtr;
	}
	colour.Convert(rowPtr, buffer.data(), width);
	return buffer.data();
    }

private:
    // A reference, not a copy: the colour step the plan points to must outlive the resizer.
    const ColourStep &colour;
    int width;
    Bytes buffer;
};

/*
 * AreaResizer --
 *	Pushes each converted row into the area stream, whose upright rows
 *	fill the result.
 */

class AreaResizer : public Resizer {
public:
    AreaResizer(const ResizePlan &plan, const PixgridAreaShape &checked)
	    : converter(plan), shape(checked) {
	// The result takes its layout from the checked shape, since TakeRow copies whole rows by this
	// layout's rowBytes. It is sized before the stream starts so that rows have somewhere to go.
	result.width = shape.targetWidth;
	result.height = shape.targetHeight;
	result.colourChannels = shape.colourChannels;
	result.alpha = shape.targetAlpha != 0;
	result.bits = shape.bits;
	result.data.resize(result.rowBytes() * (size_t) result.height);
	memory.resize(Pixgrid_AreaStreamBytes(&shape));
	// The stream works in memory and is handed this object's address, so the buffer must not be
	// resized, nor the object moved, while rows are being pushed.
	streamPtr = Pixgrid_AreaStreamStart(&shape, memory.data(), TakeRow, this);
    }
    bool Row(const uint8_t *rowPtr) override {
	Pixgrid_AreaStreamPush(streamPtr, converter.Convert(rowPtr));
	pushed++;
	return true;
    }
    bool Finish(Raster &raster, std::string &error) override {
	// A decoder that stops early, say after 90 of 100 rows, gives an error here and raster is left
	// untouched.
	if (pushed != shape.sourceHeight) {
	    error = "the decoder delivered " + std::to_string(pushed) + " of "
		+ std::to_string(shape.sourceHeight) + " rows";
	    return false;
	}
	// The pixels are moved out, so a resizer gives its result once.
	raster = std::move(result);
	return true;
    }

private:
    static void TakeRow(void *clientData, int y, const void *rowPtr) {
	AreaResizer *selfPtr = (AreaResizer *) clientData;
	std::memcpy(selfPtr->result.row(y), rowPtr, selfPtr->result.rowBytes());
    }

    RowConverter converter;
    PixgridAreaShape shape;
    Raster result;
    Bytes memory;
    PixgridAreaStream *streamPtr;
    int pushed = 0;
};

/*
 * GridResizer --
 *	Gathers the picture as stored in 8-bit RGBA (16-bit samples rounded,
 *	grey repeated), resizes it by pix_grid's rule to the stored-side
 *	size, turns the result upright, and gives it back in the source's
 *	colour channels, with alpha where the source has it or the factor
 *	makes it.
 */

class GridResizer : public Resizer {
public:
    explicit GridResizer(const ResizePlan &planned)
	    : plan(planned), converter(planned), layout(ConvertedLayout(planned)) {
	source.resize((size_t) plan.source.width * (size_t) plan.source.height * 4);
    }
    bool Row(const uint8_t *rowPtr) override {
	// Refuses surplus rows, which would be written past the end of source.
	if (rows >= plan.source.height) {
	    return false;
	}
	const uint8_t *inPtr = converter.Convert(rowPtr);
	uint8_t *outPtr = source.data() + (size_t) rows * (size_t) plan.source.width * 4;
	int samples = layout.samples();
	for (int x = 0; x < plan.source.width; x++) {
	    uint8_t v[4];
	    for (int s = 0; s < samples; s++) {
		size_t at = (size_t) x * (size_t) samples + (size_t) s;
		// Scales 0..65535 to 0..255, rounding to nearest: 32767 gives 127, 32768 gives 128 and
		// 65535 gives 255. The largest sum, 16744192, fits easily in 32 bits.
		v[s] = layout.bits == 16
		    ? (uint8_t) (((uint32_t) ((const uint16_t *) inPtr)[at] * 255 + 32767) / 65535)
		    : inPtr[at];
	    }
	    uint8_t *p = outPtr + (size_t) x * 4;
	    p[0] = v[0];
	    p[1] = layout.colourChannels == 1 ? v[0] : v[1];
	    p[2] = layout.colourChannels == 1 ? v[0] : v[2];
	    // Alpha is the last sample, so v[1] for grey and v[3] for RGB. Without it the pixel is
	    // opaque.
	    p[3] = layout.alpha ? v[samples - 1] : 255;
	}
	rows++;
	return true;
    }
    bool Finish(Raster &raster, std::string &error) override;

private:
    // A copy, because Finish still needs the targets, orientation and factor after the
    // constructor's argument may be gone.
    ResizePlan plan;
    RowConverter converter;
    RowLayout layout;
    Bytes source;
    int rows = 0;
};

bool
GridResizer::Finish(
    Raster &raster,
    std::string &error)
{
    if (rows != plan.source.height) {
	error = "the decoder delivered " + std::to_string(rows) + " of "
	    + std::to_string(plan.source.height) + " rows";
	return false;
    }
    // Orientations 5 to 8 exchange the axes, and the resize runs before the turn. For an upright
    // target of 300 x 200 the stored result is therefore 200 wide and 300 high.
    bool swap = plan.orientation >= 5;
    Raster stored;
    stored.width = swap ? plan.targetHeight : plan.targetWidth;
    stored.height = swap ? plan.targetWidth : plan.targetHeight;
    stored.colourChannels = 3;
    stored.alpha = true;
    stored.bits = 8;
    stored.data.resize(stored.rowBytes() * (size_t) stored.height);
    Tk_PhotoImageBlock in, out;
    in.pixelPtr = source.data();
    in.width = plan.source.width;
    in.height = plan.source.height;
    in.pitch = plan.source.width * 4;
    in.pixelSize = 4;
    out.pixelPtr = stored.data.data();
    out.width = stored.width;
    out.height = stored.height;
    out.pitch = stored.width * 4;
    out.pixelSize = 4;
    for (int i = 0; i < 4; i++) {
	in.offset[i] = out.offset[i] = i;
    }
    Pixgrid_ResampleThreads(&in, stored.width, stored.height, plan.alphaFactor, &out,
	    plan.threads);
    // Swapping with an empty buffer really releases the memory, where clear() would keep it,
    // before OrientRaster makes a second raster. The source is gone after this, so Finish cannot
    // be run again.
    Bytes().swap(source);
    Raster upright = OrientRaster(stored, plan.orientation);

    /* Back to the source's channels: grey was repeated, so any is it. */
    raster.width = upright.width;
    raster.height = upright.height;
    raster.colourChannels = layout.colourChannels;
    // A factor below 1 makes even an opaque source translucent, so the result gains an alpha
    // channel; otherwise p[3] is dropped.
    raster.alpha = layout.alpha || plan.alphaFactor < 1.0;
    // Always 8 bits, even for a 16-bit source, unlike the area rule, which keeps the converted
    // depth.
    raster.bits = 8;
    int samples = raster.samples();
    size_t count = (size_t) raster.width * (size_t) raster.height;
    raster.data.resize(count * (size_t) samples);
    for (size_t i = 0; i < count; i++) {
	const uint8_t *p = upright.data.data() + i * 4;
	uint8_t *q = raster.data.data() + i * (size_t) samples;
	for (int c = 0; c < raster.colourChannels; c++) {
	    q[c] = p[c];
	}
	if (raster.alpha) {
	    // For grey with alpha, samples is 2, so RGBA bytes 90 90 90 200 become 90 200.
	    q[samples - 1] = p[3];
	}
    }
    (void) error;
    return true;
}

} // anonymous namespace

std::unique_ptr<Resizer>
NewAreaResizer(
    const ResizePlan &plan,
    std::string &error)
{
    RowLayout layout = ConvertedLayout(plan);
    PixgridAreaShape shape;
    // Any field not set below is then zero rather than indeterminate.
    std::memset(&shape, 0, sizeof(shape));
    shape.sourceWidth = plan.source.width;
    shape.sourceHeight = plan.source.height;
    shape.targetWidth = plan.targetWidth;
    shape.targetHeight = plan.targetHeight;
    shape.colourChannels = layout.colourChannels;
    shape.sourceAlpha = layout.alpha ? 1 : 0;
    shape.targetAlpha = layout.alpha || plan.alphaFactor < 1.0 ? 1 : 0;
    shape.bits = layout.bits;
    shape.orientation = plan.orientation;
    shape.alphaFactor = plan.alphaFactor;
    shape.blend = plan.blend;
    // This must come before the constructor, which sizes its buffers and starts the stream from
    // the shape without checking it again.
    if (const char *message = Pixgrid_AreaStreamCheck(&shape)) {
	error = message;
	return nullptr;
    }
    return std::unique_ptr<Resizer>(new AreaResizer(plan, shape));
}

std::unique_ptr<Resizer>
NewGridResizer(
    const ResizePlan &plan,
    std::string &error)
{
    if ((size_t) plan.source.width * (size_t) plan.source.height > ((size_t) 1 << 31) / 4) {
	error = "the grid rule takes sources of at most 2147483647 bytes in RGBA";
	return nullptr;
    }
    return std::unique_ptr<Resizer>(new GridResizer(plan));
}

} // namespace resize
