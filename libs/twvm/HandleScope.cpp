#include "twvm/HandleScope.h"

#include "base/MemoryManager.h"
#include "twvm/Heap.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

void ScanHandles() {
    if (ThreadContext* t = tCurrentThread) t->handles.Scan();
}

}  // namespace

HandleStack::~HandleStack() {
    for (twval* chunk : chunks_) TW_FREE(chunk);
}

void HandleStack::NextChunk() {
    if (top_) chunk_++;
    if (chunk_ == chunks_.size())
        chunks_.push_back(static_cast<twval*>(TW_ALLOC_ARRAY(kHandleChunkSlots, sizeof(twval), 1, true)));
    top_ = chunks_[chunk_];
    limit_ = top_ + kHandleChunkSlots;
}

void HandleStack::Release(const Mark& mark) {
    // Scopes close in the order they opened: the spans only go back to the mark.
    spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(mark.spans), spans_.end());
    if (top_ == mark.top && chunk_ == mark.chunk) return;
    chunk_ = mark.chunk;
    top_ = mark.top;
    // A stack emptied to before its first slot keeps its first chunk in use (holding nothing), so
    // the next scope's first slot is a plain push rather than another NextChunk.
    if (!top_ && !chunks_.empty()) top_ = chunks_[0];
    limit_ = top_ ? chunks_[chunk_] + kHandleChunkSlots : nullptr;
}

void HandleStack::Scan() const {
    if (top_) {
        for (size_t c = 0; c < chunk_; c++)
            for (size_t i = 0; i < kHandleChunkSlots; i++) GCMarkRootValue(chunks_[c][i]);
        for (const twval* v = chunks_[chunk_]; v < top_; v++) GCMarkRootValue(*v);
    }
    for (const Span& span : spans_) {
        if (span.vector) {
            for (const twval& v : *span.vector) GCMarkRootValue(v);
        } else {
            for (size_t i = 0; i < span.count; i++) GCMarkRootValue(span.values[i]);
        }
    }
}

size_t HandleStack::SlotCount() const {
    if (!top_) return 0;
    return chunk_ * kHandleChunkSlots + static_cast<size_t>(top_ - chunks_[chunk_]);
}

HandleScope::HandleScope() : stack_(CurrentThread().handles), mark_(stack_.GetMark()) {
    static const bool kScannerAdded = (GCAddRootScanner(ScanHandles), true);
    (void)kScannerAdded;
}

HandleScope::~HandleScope() { stack_.Release(mark_); }

void HandleScope::HoldObject(VXObjectBase* object) {
    if (object) stack_.Push(BoxObject(object));
}

}  // namespace tw
