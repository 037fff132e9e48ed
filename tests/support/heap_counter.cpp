/*
 * Replaces the global operator new and delete with malloc and free, adding one to a shared atomic
 * count for an allocation requested while counting is on.
 */
#include "support/heap_counter.h"

#include <cstdlib>
#include <new>

#include "support/game_double.h"

namespace heap_counter {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

int32_t invoke_uncounted(void* user_data, uint64_t id, NativeCall* call) {
    // exchange returns the earlier state, so a call made with counting already off leaves it off
    // afterwards.
    const bool was = counting.exchange(false);
    const int32_t result = game_double::GameDouble::host_invoke(user_data, id, call);
    counting = was;
    return result;
}

}  // namespace heap_counter

void* operator new(std::size_t size) {
    if (heap_counter::counting.load(std::memory_order_relaxed)) heap_counter::allocations.fetch_add(1);
    // malloc(0) may return null, which would look like a failure here, so zero bytes become one.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
