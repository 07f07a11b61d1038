/*
 * overlap.cpp --
 *
 *	A bounded queue of row batches between the decoding thread and a
 *	resizing thread. At most maxQueued batches wait, so memory stays a
 *	few hundred source rows whatever the picture's height.
 */

#include "overlap.h"

namespace resize {

namespace {

const size_t rowsPerBatch = 32;
const size_t maxQueued = 4;

} // anonymous namespace

OverlappedSink::OverlappedSink(
    size_t bytes,
    RowSink &sink)
    : rowBytes(bytes), target(sink)
{
    filling.reserve(rowBytes * rowsPerBatch);
    worker = std::thread(&OverlappedSink::Work, this);
}

OverlappedSink::~OverlappedSink()
{
    Finish();
}

bool
OverlappedSink::Row(
    const uint8_t *rowPtr)
{
    filling.insert(filling.end(), rowPtr, rowPtr + rowBytes);
    if (filling.size() >= rowBytes * rowsPerBatch) {
	Hand(std::move(filling));
	std::lock_guard<std::mutex> lock(mutex);
	if (!spare.empty()) {
	    filling = std::move(spare.back());
	    spare.pop_back();
	}
	filling.clear();
    }
    return true;
}

void
OverlappedSink::Hand(
    Bytes &&batch)
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return queue.size() < maxQueued; });
    queue.push_back(std::move(batch));
    changed.notify_all();
}

void
OverlappedSink::Finish()
{
    if (!worker.joinable()) {
	return;
    }
    if (!filling.empty()) {
	Hand(std::move(filling));
    }
    {
	std::lock_guard<std::mutex> lock(mutex);
	done = true;
    }
    changed.notify_all();
    worker.join();
}

/*
 * OverlappedSink::Work --
 *	The resizing thread: takes batches in order and pushes their rows.
 */

void
OverlappedSink::Work()
{
    for (;;) {
	Bytes batch;
	{
	    std::unique_lock<std::mutex> lock(mutex);
	    changed.wait(lock, [this] { return !queue.empty() || done; });
	    if (queue.empty()) {
		return;
	    }
	    batch = std::move(queue.front());
	    queue.pop_front();
	}
	changed.notify_all();
	for (size_t at = 0; at + rowBytes <= batch.size(); at += rowBytes) {
	    target.Row(batch.data() + at);
	}
	std::lock_guard<std::mutex> lock(mutex);
	spare.push_back(std::move(batch));
    }
}

} // namespace resize
