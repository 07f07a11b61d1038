/*
 * command_test.cpp --
 *
 *	Pixgrid_Cmd against a stand-in photo layer: a Tk stub table whose
 *	photo procedures work on plain buffers and record every call, and a
 *	photo command per stand-in photo that answers "cget". This reaches
 *	what a real Tk 8.6 never produces (pixel sizes other than 4, a failing
 *	put) and shows the exact order of the photo calls.
 */

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <tcl.h>
#include <tk.h>

#include "settings.h"

extern "C" {
// SetUp fills both pointers itself, because the tests call the commands without running
// Pixgrid_Init. They must be set before either command runs.
extern const TclStubs *tclStubsPtr;
extern const TkStubs *tkStubsPtr;
int Pixgrid_Cmd(void *clientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[]);
int Pixgrid_ResizeCmd(void *clientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[]);
}

namespace {

/*
 * A photo as Tk keeps it: storage of width x height, and the -width and
 * -height options, which Tk_PhotoSetSize sets before it tries to allocate.
 */

struct FakePhoto {
    // Holds one byte more than the pixels need, so data() is not null even for a photo of zero
    // area.
    std::vector<unsigned char> bytes;
    // pixelPtr points into bytes, so it has to be set again whenever bytes gets a new buffer.
    Tk_PhotoImageBlock block{};
    int width = 0, height = 0;
    // Zero stands for an option that is not set. These can differ from width and height, which
    // describe the storage actually held.
    int userWidth = 0, userHeight = 0;
    int cgets = 0;
};

/* What Pixgrid_Init would give the commands; more than one thread, as by default. */
PixgridSettings settings = {4};
// The address of an element serves both as the photo handle and as the client data of the photo's
// command. This relies on std::map never moving its elements when others are added.
std::map<std::string, FakePhoto> photos;
// One line per size, blank and put, in call order. Lookups and image reads are not recorded, so an
// empty list means no photo was changed, not that none was looked at.
std::vector<std::string> calls;
/* Storage that a resize replaced, kept and scribbled over so that a stale
   source block reads garbage instead of the old pixels. */
std::vector<std::vector<unsigned char>> replaced;
// Applies only to a call that would change the storage size, so putting back options that match
// the present size still succeeds.
bool sizeFails = false;		/* Tk_PhotoSetSize cannot allocate. */
int putStatus = TCL_OK;
// Taken during the put, since the block's memory belongs to the caller and may be gone afterwards.
// Each put replaces what the last one left.
std::vector<int> putChannels;

FakePhoto *
Photo(Tk_PhotoHandle handle)
{
    return reinterpret_cast<FakePhoto *>(handle);
}

// Searches by address, which lets the expected calls be written with photo names. A handle that is
// not in photos gives "?".
std::string
NameOf(Tk_PhotoHandle handle)
{
    for (auto &entry : photos) {
	if (&entry.second == Photo(handle)) {
	    return entry.first;
	}
    }
    return "?";
}

Tk_PhotoHandle
FakeFindPhoto(Tcl_Interp *, const char *name)
{
    auto it = photos.find(name);
    return it == photos.end() ? nullptr : reinterpret_cast<Tk_PhotoHandle>(&it->second);
}

// Copies the description of the image, not its pixels. The caller's block still points at the
// photo's present storage and goes stale once FakeSetSize replaces that.
int
FakeGetImage(Tk_PhotoHandle handle, Tk_PhotoImageBlock *blockPtr)
{
    *blockPtr = Photo(handle)->block;
    return 1;
}

void
FakeBlank(Tk_PhotoHandle handle)
{
    calls.push_back("blank " + NameOf(handle));
    /* Like Tk, leave nothing of the old pixels for a stale block to read. */
    std::memset(Photo(handle)->bytes.data(), 0xEE, Photo(handle)->bytes.size());
}

/* As Tk does: the options first, then new storage only if the size changes. */
int
FakeSetSize(Tcl_Interp *interp, Tk_PhotoHandle handle, int w, int h)
{
    FakePhoto *p = Photo(handle);
    calls.push_back("size " + NameOf(handle) + " " + std::to_string(w) + " "
	    + std::to_string(h));
    // Stored before any refusal, so a failed call leaves the new options behind. That is the state
    // the command under test has to undo.
    p->userWidth = w;
    p->userHeight = h;
    // A zero keeps the present extent: on a 2 x 2 photo, "0 9" asks for 2 x 9 and "0 0" changes
    // nothing.
    const int newWidth = w > 0 ? w : p->width;
    const int newHeight = h > 0 ? h : p->height;
    if (newWidth == p->width && newHeight == p->height) {
	return TCL_OK;
    }
    if (sizeFails) {
	if (interp != NULL) {
	    Tcl_SetObjResult(interp, Tcl_NewStringObj("size refused", -1));
	    Tcl_SetErrorCode(interp, "TK", "MALLOC", (char *) NULL);
	}
	return TCL_ERROR;
    }
    // Overwrite first, then move. Moving the vector hands over the same buffer, so a block fetched
    // earlier still points at live memory, but finds 0xEE there.
    std::memset(p->bytes.data(), 0xEE, p->bytes.size());
    replaced.push_back(std::move(p->bytes));
    // The new storage is zeroed and has four bytes a pixel whatever the photo had before; old
    // pixels are not carried over. The cast comes first so that the product is not computed in
    // int.
    p->bytes.assign((size_t) newWidth * newHeight * 4 + 1, 0);
    p->width = newWidth;
    p->height = newHeight;
    p->block.pixelPtr = p->bytes.data();
    p->block.width = newWidth;
    p->block.height = newHeight;
    p->block.pitch = newWidth * 4;
    p->block.pixelSize = 4;
    for (int k = 0; k < 4; k++) {
	p->block.offset[k] = k;
    }
    return TCL_OK;
}

int
FakePutBlock(Tcl_Interp *interp, Tk_PhotoHandle handle, Tk_PhotoImageBlock *b,
	int x, int y, int w, int h, int rule)
{
    char layout[128];
    // The fields are name, x, y, width, height, rule, then the block's width, height and pitch,
    // and its four offsets run together. A 5 x 4 block of four-byte pixels gives "put dst 0 0 5 4
    // set 5 4 20 0123".
    std::snprintf(layout, sizeof(layout), "put %s %d %d %d %d %s %d %d %d %d%d%d%d",
	    NameOf(handle).c_str(), x, y, w, h,
	    rule == TK_PHOTO_COMPOSITE_SET ? "set" : "overlay",
	    b->width, b->height, b->pitch, b->offset[0], b->offset[1],
	    b->offset[2], b->offset[3]);
    calls.push_back(layout);
    // Copies whole rows, pitch times height bytes. The photo's own storage is not written, so
    // tests look here for the resampled pixels. This happens before the status check, so a refused
    // put is recorded too.
    putChannels.assign(b->pixelPtr, b->pixelPtr + (size_t) b->pitch * b->height);
    if (putStatus != TCL_OK) {
	Tcl_AppendResult(interp, "put refused", (char *) NULL);
    }
    return putStatus;
}

/* The photo's own command, as far as "cget -width" and "cget -height". */
int
FakePhotoCmd(void *clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    FakePhoto *p = static_cast<FakePhoto *>(clientData);
    // Counted before the arguments are checked, so a malformed call shows up as well.
    p->cgets++;
    if (objc != 3 || std::strcmp(Tcl_GetString(objv[1]), "cget") != 0) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj("bad call", -1));
	return TCL_ERROR;
    }
    const std::string option = Tcl_GetString(objv[2]);
    // Any other option answers -99, a value no test sets, so a wrong query would show in the sizes
    // put back.
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(option == "-width" ? p->userWidth
	    : option == "-height" ? p->userHeight : -99));
    return TCL_OK;
}

// Counts its calls through the client data, so a test can prove that it was not run.
int
OtherCmd(void *clientData, Tcl_Interp *, int, Tcl_Obj *const[])
{
    ++*static_cast<int *>(clientData);
    return TCL_OK;
}

// SetUp clears the table and fills in five entries. The rest stay null, so a call to any other Tk
// procedure crashes the test instead of passing unnoticed.
TkStubs fakeTk;

// Gives each test a new interpreter and resets the shared globals above. Tests add photos first,
// then run a script and compare the result, the error code and the recorded calls.
class Command : public ::testing::Test {
protected:
    Tcl_Interp *interp = nullptr;

    void SetUp() override
    {
	interp = Tcl_CreateInterp();
	void *stubs = nullptr;
	/* "8.5-" rather than "8.5", which Tcl 9 would not satisfy. */
	ASSERT_NE(Tcl_PkgRequireEx(interp, "Tcl", "8.5-", 0, &stubs), nullptr);
	// The client data of the Tcl package is its stub table, the one an extension receives when it
	// initialises its stubs.
	tclStubsPtr = static_cast<const TclStubs *>(stubs);
	fakeTk = TkStubs();
	fakeTk.tk_FindPhoto = FakeFindPhoto;
	fakeTk.tk_PhotoGetImage = FakeGetImage;
	fakeTk.tk_PhotoBlank = FakeBlank;
	fakeTk.tk_PhotoSetSize = FakeSetSize;
	fakeTk.tk_PhotoPutBlock = FakePutBlock;
	tkStubsPtr = &fakeTk;
	// The photo commands of the previous test hold pointers into this map, but they went with
	// their interpreter in TearDown, so clearing it here leaves none dangling.
	photos.clear();
	calls.clear();
	replaced.clear();
	putChannels.clear();
	sizeFails = false;
	putStatus = TCL_OK;
	Tcl_CreateObjCommand(interp, "pix_grid", Pixgrid_Cmd, &settings, NULL);
	Tcl_CreateObjCommand(interp, "resize", Pixgrid_ResizeCmd, &settings, NULL);
    }
    void TearDown() override
    {
	Tcl_DeleteInterp(interp);
    }

    /* A photo named name whose block has the given pixel size. */
    void AddPhoto(const std::string &name, int w, int h, int pixelSize = 4)
    {
	// Adding a name again reuses the same map element, so its handle stays the same. The
	// assignment resets its options and its cget count, and the command is created anew below.
	FakePhoto &p = photos[name];
	p = FakePhoto();
	p.bytes.assign((size_t) (w * h * pixelSize + 1), 0);
	for (size_t i = 0; i < p.bytes.size(); i++) {
	    // The bytes run 11, 48, 85, 122 and so on, modulo 256. They depend only on the index, so
	    // two photos of the same size and pixel size hold equal pixels, which the same-photo test
	    // relies on.
	    p.bytes[i] = (unsigned char) (i * 37 + 11);
	}
	p.width = w;
	p.height = h;
	p.block.pixelPtr = p.bytes.data();
	p.block.width = w;
	p.block.height = h;
	p.block.pitch = w * pixelSize;
	p.block.pixelSize = pixelSize;
	for (int k = 0; k < 4; k++) {
	    // Channels the pixel lacks get offset 0: three bytes give 0 1 2 0, two give 0 1 0 0, one
	    // gives 0 0 0 0. Four and five bytes give 0 1 2 3.
	    p.block.offset[k] = pixelSize >= 4 ? k : (k < pixelSize ? k : 0);
	}
	Tcl_CreateObjCommand(interp, name.c_str(), FakePhotoCmd, &p, NULL);
    }

    int Run(const std::string &script)
    {
	// Evaluating a script resets the interpreter result before the command runs. Tests that need
	// an earlier result to survive use Call instead.
	return Tcl_EvalEx(interp, script.c_str(), -1, 0);
    }
    std::string Result()
    {
	return Tcl_GetStringResult(interp);
    }
    // Reads the code from the return options of a failed call, so it is meaningful only after
    // TCL_ERROR. A command that set no code gives "NONE".
    std::string ErrorCode()
    {
	Tcl_Obj *options = Tcl_GetReturnOptions(interp, TCL_ERROR);
	Tcl_IncrRefCount(options);
	Tcl_Obj *key = Tcl_NewStringObj("-errorcode", -1);
	Tcl_IncrRefCount(key);
	Tcl_Obj *value = nullptr;
	Tcl_DictObjGet(NULL, options, key, &value);
	// The value is owned by the dictionary, so it is copied before the options are released.
	std::string code = value ? Tcl_GetString(value) : "";
	Tcl_DecrRefCount(key);
	Tcl_DecrRefCount(options);
	return code;
    }
    /* Calls Pixgrid_Cmd directly, with the interpreter result as it is. */
    int Call(const std::vector<std::string> &words)
    {
	std::vector<Tcl_Obj *> objv;
	for (const std::string &word : words) {
	    objv.push_back(Tcl_NewStringObj(word.c_str(), -1));
	    // Each word needs a reference for the length of the call; an object with none could be
	    // freed as soon as the command took and dropped one of its own.
	    Tcl_IncrRefCount(objv.back());
	}
	int code = Pixgrid_Cmd(&settings, interp, (int) objv.size(), objv.data());
	for (Tcl_Obj *obj : objv) {
	    Tcl_DecrRefCount(obj);
	}
	return code;
    }
};

const char BAD_PIXEL_SIZE[] =
	"I can't make heads or tails from this image, the bitfield is neither 3 nor 4";

TEST_F(Command, OtherPixelSizesAreRefusedBeforeTheDestinationIsLookedUp)
{
    for (int pixelSize : {1, 2, 5}) {
	AddPhoto("src", 3, 2, pixelSize);
	AddPhoto("dst", 2, 2);
	EXPECT_EQ(Run("pix_grid src 4 4 dst"), TCL_ERROR);
	EXPECT_EQ(Result(), BAD_PIXEL_SIZE);
	EXPECT_EQ(ErrorCode(), "NONE");
	// The same message for a destination that does not exist shows that the pixel size is checked
	// first.
	EXPECT_EQ(Run("pix_grid src 4 4 nosuch"), TCL_ERROR);
	EXPECT_EQ(Result(), BAD_PIXEL_SIZE);
	EXPECT_TRUE(calls.empty());
    }
}

TEST_F(Command, PixelSizeMessageIsAppendedToTheResult)
{
    AddPhoto("src", 3, 2, 2);
    AddPhoto("dst", 2, 2);
    Tcl_SetObjResult(interp, Tcl_NewStringObj("earlier. ", -1));
    EXPECT_EQ(Call({"pix_grid", "src", "4", "4", "dst"}), TCL_ERROR);
    EXPECT_EQ(Result(), std::string("earlier. ") + BAD_PIXEL_SIZE);
}

TEST_F(Command, SuccessLeavesTheResultAsItWas)
{
    AddPhoto("src", 3, 2);
    AddPhoto("dst", 2, 2);
    Tcl_SetObjResult(interp, Tcl_NewStringObj("earlier", -1));
    EXPECT_EQ(Call({"pix_grid", "src", "5", "4", "dst"}), TCL_OK);
    EXPECT_EQ(Result(), "earlier");
}

TEST_F(Command, PhotoCallsComeInOrderWithTheTargetLayout)
{
    AddPhoto("src", 3, 2, 3);
    AddPhoto("dst", 2, 2);
    EXPECT_EQ(Run("pix_grid src 5 4 dst 0.5"), TCL_OK);
    EXPECT_EQ(Result(), "");
    // The put has four bytes a pixel though the source has three, so the pitch is 5 * 4 = 20 and
    // four rows make the 80 bytes checked below.
    EXPECT_EQ(calls, (std::vector<std::string>{
	    "size dst 5 4", "blank dst", "put dst 0 0 5 4 set 5 4 20 0123"}));
    EXPECT_EQ(putChannels.size(), 80u);
    // Byte 3 is the first pixel's alpha. 255 * 0.5 is 127.5, and the expected 127 pins down that
    // the fraction is dropped.
    EXPECT_EQ(putChannels[3], 127) << "a three-byte source is opaque, scaled by 0.5";
    EXPECT_EQ(photos["dst"].userWidth, 5);
    EXPECT_EQ(photos["dst"].userHeight, 4);
}

TEST_F(Command, ZeroSizesStillSizeBlankAndPut)
{
    AddPhoto("src", 3, 2);
    AddPhoto("dst", 2, 2);
    EXPECT_EQ(Run("pix_grid src 0 7 dst"), TCL_OK);
    // An empty target still goes through all three calls, with a pitch of 0. The photo itself
    // keeps its width of 2 and becomes 2 x 7.
    EXPECT_EQ(calls, (std::vector<std::string>{
	    "size dst 0 7", "blank dst", "put dst 0 0 0 7 set 0 7 0 0123"}));
}

TEST_F(Command, FailingPutGivesItsStatusAndMessage)
{
    AddPhoto("src", 3, 2);
    AddPhoto("dst", 2, 2);
    putStatus = TCL_ERROR;
    EXPECT_EQ(Run("pix_grid src 4 4 dst"), TCL_ERROR);
    EXPECT_EQ(Result(), "put refused");
    // The size and blank calls come before the put, so a failing put leaves the destination
    // resized and blank; no call follows to restore it.
    EXPECT_EQ(calls.size(), 3u);
}

/*
 * When Tk cannot size the destination: Tk's message and error code, the
 * options put back as they were, and the photo neither blanked nor put.
 */

TEST_F(Command, FailingSetSizeEndsTheCallAndPutsTheOptionsBack)
{
    struct Case {
	int userWidth, userHeight;	/* The options before the call. */
	const char *size;
    };
    // Every size differs from the 2 x 2 storage after zeros are filled in, so each is refused. The
    // last also shows that a huge width passes the command's own bound when the height is 0.
    for (const Case &c : {Case{0, 0, "4 4"}, Case{2, 2, "4 4"}, Case{0, 2, "0 9"},
	    Case{2, 0, "9 0"}, Case{2, 2, "2147483647 0"}}) {
	SCOPED_TRACE(std::string("options ") + std::to_string(c.userWidth) + " "
		+ std::to_string(c.userHeight) + ", size " + c.size);
	AddPhoto("src", 3, 2);
	AddPhoto("dst", 2, 2);
	photos["dst"].userWidth = c.userWidth;
	photos["dst"].userHeight = c.userHeight;
	const std::vector<unsigned char> before = photos["dst"].bytes;
	calls.clear();
	sizeFails = true;
	EXPECT_EQ(Run(std::string("pix_grid src ") + c.size + " dst"), TCL_ERROR);
	EXPECT_EQ(Result(), "size refused");
	EXPECT_EQ(ErrorCode(), "TK MALLOC");
	// The second call is the restoring one. It resolves to 2 x 2 in each case, so it succeeds even
	// while sizeFails is set.
	EXPECT_EQ(calls, (std::vector<std::string>{
		std::string("size dst ") + c.size,
		"size dst " + std::to_string(c.userWidth) + " " + std::to_string(c.userHeight)}));
	EXPECT_EQ(photos["dst"].bytes, before);
	EXPECT_EQ(photos["dst"].userWidth, c.userWidth);
	EXPECT_EQ(photos["dst"].userHeight, c.userHeight);
    }
}

TEST_F(Command, OptionsThatCannotBeReadArePutBackUnset)
{
    int otherCalls = 0;
    for (const char *how : {"deleted", "replaced"}) {
	SCOPED_TRACE(how);
	AddPhoto("src", 3, 2);
	AddPhoto("dst", 2, 2);
	// The options really are 2 and 2, yet the restoring call below asks for 0 0, because nothing
	// is left that can report them.
	photos["dst"].userWidth = photos["dst"].userHeight = 2;
	Tcl_DeleteCommand(interp, "dst");
	if (std::strcmp(how, "replaced") == 0) {
	    Tcl_CreateObjCommand(interp, "dst", OtherCmd, &otherCalls, NULL);
	}
	calls.clear();
	sizeFails = true;
	EXPECT_EQ(Run("pix_grid src 4 4 dst"), TCL_ERROR);
	EXPECT_EQ(calls, (std::vector<std::string>{"size dst 4 4", "size dst 0 0"}));
    }
    EXPECT_EQ(otherCalls, 0) << "a command that is not the photo's is never called";
}

TEST_F(Command, OptionsAreReadOnlyFromThePhotosOwnCommand)
{
    AddPhoto("src", 3, 2);
    AddPhoto("dst", 2, 2);
    EXPECT_EQ(Run("pix_grid src 4 4 dst"), TCL_OK);
    // One query for -width and one for -height. They are made even when the call succeeds, since
    // sizing overwrites the options and they could not be read afterwards.
    EXPECT_EQ(photos["dst"].cgets, 2);
    EXPECT_EQ(photos["src"].cgets, 0);
}

/*
 * Sizes at the byte bound: just under it, the size reaches Tk (which here
 * cannot give it, so nothing is resampled); just over it, the command
 * refuses it itself and touches nothing.
 */

TEST_F(Command, SizesUnderTheByteBoundReachTkAndSizesOverItDoNot)
{
    struct Case {
	const char *size;
	const char *refusal;	/* The command's own message, or NULL. */
    };
    const char *const TOO_LARGE = "\": an image of that size needs more than 2147483647 bytes";
    // The bound is on width * height * 4. 23170 squared needs 2147395600 bytes and passes, 23171
    // squared needs 2147580964 and does not. In a single row or column, 536870911 pixels need
    // 2147483644 bytes, and one more pixel gives 2147483648.
    for (const Case &c : {Case{"23170 23170", NULL}, Case{"1 536870911", NULL},
	    Case{"536870911 1", NULL}, Case{"2147483647 0", NULL},
	    Case{"23171 23171", "bad size \"23171 x 23171"},
	    Case{"1 536870912", "bad size \"1 x 536870912"},
	    Case{"536870912 1", "bad size \"536870912 x 1"}}) {
	SCOPED_TRACE(c.size);
	AddPhoto("src", 3, 2);
	AddPhoto("dst", 2, 2);
	calls.clear();
	sizeFails = true;
	EXPECT_EQ(Run(std::string("pix_grid src ") + c.size + " dst"), TCL_ERROR);
	if (c.refusal == NULL) {
	    EXPECT_EQ(ErrorCode(), "TK MALLOC");
	    ASSERT_FALSE(calls.empty());
	    // Only the first call is compared, as the call that puts the options back follows it.
	    EXPECT_EQ(calls[0], std::string("size dst ") + c.size);
	} else {
	    EXPECT_EQ(ErrorCode(), "PIXGRID SIZE");
	    EXPECT_EQ(Result(), std::string(c.refusal) + TOO_LARGE);
	    EXPECT_TRUE(calls.empty());
	}
    }
}

TEST_F(Command, EmptyBlockWithPixelDataTouchesNothing)
{
    AddPhoto("src", 3, 2);
    photos["src"].block.width = 0;
    AddPhoto("dst", 2, 2);
    EXPECT_EQ(Run("pix_grid src 4 4 dst"), TCL_OK);
    photos["src"].block.width = 3;
    photos["src"].block.height = 0;
    EXPECT_EQ(Run("pix_grid src 4 4 dst"), TCL_OK);
    photos["src"].block.pixelPtr = nullptr;
    photos["src"].block.height = 2;
    // Success with a destination that does not exist shows that a source without pixel data ends
    // the call before the destination is looked up.
    EXPECT_EQ(Run("pix_grid src 4 4 nosuch"), TCL_OK);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Command, SamePhotoIsResampledFromACopyOfItsPixels)
{
    AddPhoto("src", 5, 3);
    AddPhoto("copy", 5, 3);
    AddPhoto("dst", 1, 1);
    EXPECT_EQ(Run("pix_grid copy 7 2 dst 0.8"), TCL_OK);
    // The result from a separate photo with equal pixels is the reference for the run where source
    // and destination are the same.
    const std::vector<int> expected = putChannels;
    EXPECT_EQ(Run("pix_grid src 7 2 src 0.8"), TCL_OK);
    // The first run made calls 0 to 2, so index 3 is the first call of the second run. Reading the
    // source after it would give zeros or 0xEE.
    EXPECT_EQ(calls[3], "size src 7 2") << "the storage is replaced before the put";
    EXPECT_EQ(putChannels, expected);
}

TEST_F(Command, SamePhotoThatTkCannotSizeIsUnchanged)
{
    AddPhoto("src", 5, 3);
    const std::vector<unsigned char> before = photos["src"].bytes;
    sizeFails = true;
    EXPECT_EQ(Run("pix_grid src 70 20 src"), TCL_ERROR);
    // AddPhoto leaves the options unset, so 0 0 is what gets put back.
    EXPECT_EQ(calls, (std::vector<std::string>{"size src 70 20", "size src 0 0"}));
    EXPECT_EQ(photos["src"].bytes, before);
}

} // namespace

namespace {

/*
 * pixgrid::resize through the same stand-in photos: the pixel sizes Tk
 * never hands out, three-byte sources, the order of the photo calls, and
 * refusals of its options before any photo is looked at.
 */

TEST_F(Command, ResizeRefusesOtherPixelSizesBeforeTheDestinationIsLookedUp)
{
    for (int pixelSize : {1, 2, 5}) {
	AddPhoto("src", 3, 2, pixelSize);
	AddPhoto("dst", 2, 2);
	// The options given here are valid ones, so the refusal can come only from the pixel size.
	EXPECT_EQ(Run("resize src 4 4 dst -orient 6"), TCL_ERROR);
	EXPECT_EQ(Result(), BAD_PIXEL_SIZE);
	EXPECT_EQ(Run("resize src 4 4 nosuch -blend straight"), TCL_ERROR);
	EXPECT_EQ(Result(), BAD_PIXEL_SIZE);
	EXPECT_TRUE(calls.empty());
    }
}

TEST_F(Command, ResizeOfThreeBytePixelsIsAnOpaqueCopyAtTheSameSize)
{
    // With every source pixel opaque, both blends must give the same bytes.
    for (const char *blend : {"weighted", "straight"}) {
	SCOPED_TRACE(blend);
	AddPhoto("src", 3, 2, 3);
	AddPhoto("dst", 2, 2);
	calls.clear();
	EXPECT_EQ(Run(std::string("resize src 3 2 dst -blend ") + blend), TCL_OK);
	EXPECT_EQ(calls, (std::vector<std::string>{
		"size dst 3 2", "blank dst", "put dst 0 0 3 2 set 3 2 12 0123"}));
	ASSERT_EQ(putChannels.size(), 24u);
	const std::vector<unsigned char> &source = photos["src"].bytes;
	for (size_t i = 0; i < 6; i++) {
	    for (size_t k = 0; k < 3; k++) {
		// Pixel i starts at byte 3 * i in the source and at 4 * i in the put, where the added
		// fourth byte is full alpha.
		EXPECT_EQ(putChannels[4 * i + k], source[3 * i + k]) << "pixel " << i;
	    }
	    EXPECT_EQ(putChannels[4 * i + 3], 255) << "pixel " << i;
	}
    }
}

TEST_F(Command, ResizeTurnedPutsTheUprightSize)
{
    AddPhoto("src", 3, 2);
    AddPhoto("dst", 2, 2);
    EXPECT_EQ(Run("resize src 2 3 dst -orient 8 -alpha 0.7"), TCL_OK);
    // The requested 2 x 3 is the size after the turn and reaches Tk unswapped; the pitch is 2 * 4
    // = 8.
    EXPECT_EQ(calls, (std::vector<std::string>{
	    "size dst 2 3", "blank dst", "put dst 0 0 2 3 set 2 3 8 0123"}));
    EXPECT_EQ(photos["dst"].userWidth, 2);
    EXPECT_EQ(photos["dst"].userHeight, 3);
}

TEST_F(Command, ResizeRefusesBadOptionsWithoutPhotoCalls)
{
    AddPhoto("src", 3, 2);
    AddPhoto("dst", 2, 2);
    // An unknown option, a missing value, an unknown blend, an orientation out of range, an alpha
    // that is not a number, and a missing value after a valid pair.
    for (const char *options : {"-x 1", "-alpha", "-blend x", "-orient 9", "-alpha NaN",
	    "-orient 1 -blend"}) {
	SCOPED_TRACE(options);
	calls.clear();
	EXPECT_EQ(Run(std::string("resize src 4 4 dst ") + options), TCL_ERROR);
	EXPECT_TRUE(calls.empty());
	EXPECT_EQ(photos["src"].cgets + photos["dst"].cgets, 0);
    }
}

} // namespace
