// Queued buffers in order through their lpNext fields (which are the driver's), so that a
// device's thread neither allocates nor frees.
#pragma once

namespace talvo::mm {

template <class Header>
struct BasicHeaderChain {
    Header* head = nullptr;
    Header* tail = nullptr;

    bool empty() const { return head == nullptr; }
    void push(Header* h) {
        h->lpNext = nullptr;
        if (tail) tail->lpNext = h;
        else head = h;
        tail = h;
    }
    Header* pop() {
        Header* h = head;
        head = h->lpNext;
        if (!head) tail = nullptr;
        h->lpNext = nullptr;
        return h;
    }
};

}  // namespace talvo::mm
