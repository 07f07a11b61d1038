/*
 * overlap.h --
 *
 *	Decoding and resizing side by side: the decoder's rows are handed in
 *	batches to a second thread that pushes them into the resize step, so
 *	that a large picture costs the slower of the two, not their sum.
 */

#ifndef PIXGRID_RESIZE_OVERLAP_H
#define PIXGRID_RESIZE_OVERLAP_H

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "image.h"

namespace resize {

class OverlappedSink : public RowSink {
public:
    /* rowBytes: the size of a source row; target: where rows go, in order. */
    OverlappedSink(size_t rowBytes, RowSink &target);
    ~OverlappedSink() override;

    bool Row(const uint8_t *rowPtr) override;

    /* Hands over the last rows and waits until the target has them all. */
    void Finish();

private:
    void Work();
    void Hand(Bytes &&batch);

    size_t rowBytes;
    RowSink &target;
    Bytes filling;			/* The batch the decoder writes into. */
    std::deque<Bytes> queue;		/* Batches for the worker. */
    std::vector<Bytes> spare;		/* Batches the worker is done with. */
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread worker;
};

} // namespace resize

#endif /* PIXGRID_RESIZE_OVERLAP_H */
