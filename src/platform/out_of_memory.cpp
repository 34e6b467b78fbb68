// Running out of memory ends the process at once: the restore hook puts the terminal back
// (it allocates nothing), then "memory allocation of {} bytes failed" goes to standard
// error, on the normal screen, and the process aborts. Nothing unwinds: there may be no
// memory left for it.
//
// The replacement allocation functions below report that way. Under AddressSanitizer its
// own allocator, which reports and stops on exhaustion by itself, is left in place.
#if !defined(__SANITIZE_ADDRESS__)

#include "core/panic.hpp"
#include "core/write_all.hpp"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <unistd.h>

namespace {

[[noreturn]] void allocation_failed(std::size_t size) noexcept {
    termdemo::run_panic_hook();
    char text[80] = "memory allocation of ";
    char* p = text + sizeof "memory allocation of " - 1;
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + size % 10);
        size /= 10;
    } while (size != 0);
    while (count > 0)
        *p++ = digits[--count];
    for (const char* tail = " bytes failed\n"; *tail != '\0'; ++tail)
        *p++ = *tail;
    static_cast<void>(
        termdemo::write_all(STDERR_FILENO, {text, static_cast<std::size_t>(p - text)}));
    std::abort();
}

// As operator new must: ask the new-handler for memory while there is one, else fail.
void* allocate(std::size_t size) {
    for (;;) {
        if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) allocation_failed(size);
        handler();
    }
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    std::size_t rounded = 0; // aligned_alloc wants a multiple of the alignment
    if (__builtin_add_overflow(size == 0 ? 1 : size, align - 1, &rounded)) allocation_failed(size);
    rounded -= rounded % align;
    for (;;) {
        if (void* memory = std::aligned_alloc(align, rounded)) return memory;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) allocation_failed(size);
        handler();
    }
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}

// The nothrow forms keep their promise: a null pointer for the caller to handle.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    const auto align = static_cast<std::size_t>(alignment);
    std::size_t rounded = 0;
    if (__builtin_add_overflow(size == 0 ? 1 : size, align - 1, &rounded)) return nullptr;
    return std::aligned_alloc(align, rounded - rounded % align);
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t& nothrow) noexcept {
    return operator new(size, alignment, nothrow);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}

#endif
