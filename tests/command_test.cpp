/*
 * command_test.cpp --
 *
 *	Pixgrid_Cmd against a stand-in photo layer: a Tk stub table whose
 *	photo procedures work on plain buffers and record every call. This
 *	reaches what a real Tk 8.6 never produces (pixel sizes other than 4,
 *	a failing put) and shows the exact order of the photo calls.
 */

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <tcl.h>
#include <tk.h>

#include "test_image.h"

extern "C" {
extern const TclStubs *tclStubsPtr;
extern const TkStubs *tkStubsPtr;
int Pixgrid_Cmd(ClientData clientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[]);
}

namespace {

struct FakePhoto {
    std::vector<unsigned char> bytes;
    Tk_PhotoImageBlock block{};
    int width = 0, height = 0;
};

std::map<std::string, FakePhoto> photos;
std::vector<std::string> calls;
int setSizeStatus = TCL_OK;
int putStatus = TCL_OK;

FakePhoto *
Photo(Tk_PhotoHandle handle)
{
    return reinterpret_cast<FakePhoto *>(handle);
}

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

int
FakeSetSize(Tcl_Interp *interp, Tk_PhotoHandle handle, int w, int h)
{
    calls.push_back("size " + NameOf(handle) + " " + std::to_string(w) + " "
	    + std::to_string(h));
    if (setSizeStatus != TCL_OK) {
	Tcl_AppendResult(interp, "size refused", NULL);
    }
    return setSizeStatus;
}

std::vector<int> putChannels;

int
FakePutBlock(Tcl_Interp *interp, Tk_PhotoHandle handle, Tk_PhotoImageBlock *b,
	int x, int y, int w, int h, int rule)
{
    char layout[128];
    std::snprintf(layout, sizeof(layout), "put %s %d %d %d %d %s %d %d %d %d%d%d%d",
	    NameOf(handle).c_str(), x, y, w, h,
	    rule == TK_PHOTO_COMPOSITE_SET ? "set" : "overlay",
	    b->width, b->height, b->pitch, b->offset[0], b->offset[1],
	    b->offset[2], b->offset[3]);
    calls.push_back(layout);
    putChannels.assign(b->pixelPtr, b->pixelPtr + (size_t) b->pitch * b->height);
    if (putStatus != TCL_OK) {
	Tcl_AppendResult(interp, "put refused", NULL);
    }
    return putStatus;
}

TkStubs fakeTk;

class Command : public ::testing::Test {
protected:
    Tcl_Interp *interp = nullptr;

    void SetUp() override
    {
	interp = Tcl_CreateInterp();
	void *stubs = nullptr;
	ASSERT_NE(Tcl_PkgRequireEx(interp, "Tcl", "8.5", 0, &stubs), nullptr);
	tclStubsPtr = static_cast<const TclStubs *>(stubs);
	fakeTk = TkStubs();
	fakeTk.tk_FindPhoto = FakeFindPhoto;
	fakeTk.tk_PhotoGetImage = FakeGetImage;
	fakeTk.tk_PhotoBlank = FakeBlank;
	fakeTk.tk_PhotoSetSize = FakeSetSize;
	fakeTk.tk_PhotoPutBlock = FakePutBlock;
	tkStubsPtr = &fakeTk;
	photos.clear();
	calls.clear();
	putChannels.clear();
	setSizeStatus = putStatus = TCL_OK;
	Tcl_CreateObjCommand(interp, "pix_grid", Pixgrid_Cmd, NULL, NULL);
    }
    void TearDown() override
    {
	Tcl_DeleteInterp(interp);
    }

    /* A photo named name whose block has the given pixel size. */
    void AddPhoto(const std::string &name, int w, int h, int pixelSize = 4)
    {
	FakePhoto &p = photos[name];
	p.bytes.assign((size_t) (w * h * pixelSize + 1), 0);
	for (size_t i = 0; i < p.bytes.size(); i++) {
	    p.bytes[i] = (unsigned char) (i * 37 + 11);
	}
	p.block.pixelPtr = p.bytes.data();
	p.block.width = w;
	p.block.height = h;
	p.block.pitch = w * pixelSize;
	p.block.pixelSize = pixelSize;
	for (int k = 0; k < 4; k++) {
	    p.block.offset[k] = pixelSize >= 4 ? k : (k < pixelSize ? k : 0);
	}
    }

    int Run(const std::string &script)
    {
	return Tcl_Eval(interp, script.c_str());
    }
    std::string Result()
    {
	return Tcl_GetStringResult(interp);
    }
};

TEST_F(Command, OtherPixelSizesAreRefusedBeforeTheDestinationIsLookedUp)
{
    for (int pixelSize : {1, 2, 5}) {
	AddPhoto("src", 3, 2, pixelSize);
	AddPhoto("dst", 2, 2);
	EXPECT_EQ(Run("pix_grid src 4 4 dst"), TCL_ERROR);
	EXPECT_EQ(Result(), "I can't make heads or tails from this image, the bitfield is neither 3 nor 4");
	EXPECT_EQ(Run("pix_grid src 4 4 nosuch"), TCL_ERROR);
	EXPECT_EQ(Result(), "I can't make heads or tails from this image, the bitfield is neither 3 nor 4");
	EXPECT_TRUE(calls.empty());
    }
}

TEST_F(Command, PixelSizeMessageIsAppendedToTheResult)
{
    AddPhoto("src", 3, 2, 2);
    AddPhoto("dst", 2, 2);
    Tcl_Obj *objv[5];
    const char *words[] = {"pix_grid", "src", "4", "4", "dst"};
    for (int i = 0; i < 5; i++) {
	objv[i] = Tcl_NewStringObj(words[i], -1);
	Tcl_IncrRefCount(objv[i]);
    }
    Tcl_SetResult(interp, (char *) "earlier. ", TCL_VOLATILE);
    EXPECT_EQ(Pixgrid_Cmd(NULL, interp, 5, objv), TCL_ERROR);
    EXPECT_EQ(Result(), "earlier. I can't make heads or tails from this image, the bitfield is neither 3 nor 4");
    for (Tcl_Obj *obj : objv) {
	Tcl_DecrRefCount(obj);
    }
}

TEST_F(Command, PhotoCallsComeInOrderWithTheTargetLayout)
{
    AddPhoto("src", 3, 2, 3);
    AddPhoto("dst", 2, 2);
    EXPECT_EQ(Run("pix_grid src 5 4 dst 0.5"), TCL_OK);
    EXPECT_EQ(Result(), "");
    EXPECT_EQ(calls, (std::vector<std::string>{
	    "blank dst", "size dst 5 4", "put dst 0 0 5 4 set 5 4 20 0123"}));
    EXPECT_EQ(putChannels.size(), 80u);
    EXPECT_EQ(putChannels[3], 127) << "a three-byte source is opaque, scaled by 0.5";
}

TEST_F(Command, ZeroSizesStillBlankSetSizeAndPut)
{
    AddPhoto("src", 3, 2);
    AddPhoto("dst", 2, 2);
    EXPECT_EQ(Run("pix_grid src 0 7 dst"), TCL_OK);
    EXPECT_EQ(calls, (std::vector<std::string>{
	    "blank dst", "size dst 0 7", "put dst 0 0 0 7 set 0 7 0 0123"}));
}

TEST_F(Command, FailingPutGivesItsStatusAndMessage)
{
    AddPhoto("src", 3, 2);
    AddPhoto("dst", 2, 2);
    putStatus = TCL_ERROR;
    EXPECT_EQ(Run("pix_grid src 4 4 dst"), TCL_ERROR);
    EXPECT_EQ(Result(), "put refused");
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(Command, FailingSetSizeIsNotCheckedAndItsMessageStays)
{
    AddPhoto("src", 3, 2);
    AddPhoto("dst", 2, 2);
    setSizeStatus = TCL_ERROR;
    EXPECT_EQ(Run("pix_grid src 4 4 dst"), TCL_OK);
    EXPECT_EQ(Result(), "size refused");
    EXPECT_EQ(calls.size(), 3u);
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
    EXPECT_EQ(Run("pix_grid src 4 4 nosuch"), TCL_OK);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Command, SamePhotoIsResampledFromACopyOfItsPixels)
{
    AddPhoto("src", 5, 3);
    AddPhoto("copy", 5, 3);
    AddPhoto("dst", 1, 1);
    EXPECT_EQ(Run("pix_grid copy 7 2 dst 0.8"), TCL_OK);
    const std::vector<int> expected = putChannels;
    EXPECT_EQ(Run("pix_grid src 7 2 src 0.8"), TCL_OK);
    EXPECT_EQ(putChannels, expected);
}

} // namespace
