// Sections of the paging file: the host keeps each section as a memory file and hands it to
// the processes that map a view; the view is a shared mapping of that file.
#include <windows.h>

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "winsim/internal/hostlink.h"

namespace {

namespace proto = winsim::proto;
using winsim::hostlink::Call;

// Creates and opens sections through the host and maps views of them into this process.
// CreateFileMappingA and OpenFileMappingA end in a handle adopted from the host; MapViewOfFile
// turns such a handle back into the host's number, receives a file descriptor for the section and
// maps it. Live views are kept in a table by base address, shared by the process's threads behind
// one mutex, so that UnmapViewOfFile can find the length to unmap and the host view to release.
constexpr uint64_t kGranularity = 65536;  // views start on the allocation granularity

struct View {
    uint32_t host_view;
    void* base;      // what mmap returned
    size_t length;
};

std::mutex g_views_mutex;
// Allocated once and never freed, so a view can still be unmapped while static destructors run.
// Callers hold g_views_mutex.
std::map<uintptr_t, View>& Views() {
    static auto* views = new std::map<uintptr_t, View>;
    return *views;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD size_high, DWORD size_low,
                                 LPCSTR name) {
    if (file != INVALID_HANDLE_VALUE) {
        // Mappings of ordinary files are not part of this platform.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    uint64_t size = (static_cast<uint64_t>(size_high) << 32) | size_low;
    // Only the low byte of protect, the page protection, goes to the host; the SEC_ flags above it
    // are dropped.
    auto r = Call<proto::CreateMapping>({name ? name : "", size, protect & 0xff, sa && sa->bInheritHandle});
    if (!r.handle) {
        SetLastError(r.error);
        return nullptr;
    }
    HANDLE h = winsim::hostlink::AdoptHostHandle(r.handle, proto::ObjectType::Mapping);
    // An existing section of that name still yields a usable handle; the last error is the
    // caller's only sign of it, so it is also cleared for a new one.
    SetLastError(r.existed ? ERROR_ALREADY_EXISTS : 0);
    return h;
}

HANDLE WINAPI OpenFileMappingA(DWORD, BOOL inherit, LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto r = Call<proto::OpenObject>({proto::ObjectType::Mapping, name, inherit != FALSE});
    if (r.error) {
        SetLastError(r.error);
        return nullptr;
    }
    return winsim::hostlink::AdoptHostHandle(r.handle, proto::ObjectType::Mapping);
}

LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes) {
    uint32_t h = winsim::hostlink::HostHandleOf(mapping);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    uint64_t offset = (static_cast<uint64_t>(offset_high) << 32) | offset_low;
    if (offset % kGranularity) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    int fd = -1;
    auto r = Call<proto::MapView>({h}, &fd);
    if (r.error || fd < 0) {
        // A descriptor that came along with an error is closed here, or it would leak.
        if (fd >= 0) ::close(fd);
        SetLastError(r.error ? r.error : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // From here on the host counts a view, so each failure must give it back as well as close the
    // descriptor.
    auto drop = [&](DWORD error) {
        ::close(fd);
        Call<proto::UnmapView>({r.view});
        SetLastError(error);
        return nullptr;
    };
    if (offset >= r.size || (bytes && offset + bytes > r.size)) return drop(ERROR_ACCESS_DENIED);
    // Zero bytes means up to the section's end: size 0x30000 at offset 0x10000 maps 0x20000 bytes.
    size_t length = bytes ? bytes : static_cast<size_t>(r.size - offset);
    bool writable = (access & (FILE_MAP_WRITE | FILE_MAP_COPY)) != 0 || access == FILE_MAP_ALL_ACCESS;
    if (writable && r.protect == PAGE_READONLY) return drop(ERROR_ACCESS_DENIED);
    int prot = PROT_READ | (writable ? PROT_WRITE : 0);
    // Copy access alone gets private pages. FILE_MAP_ALL_ACCESS contains the copy bit too, but its
    // write bit keeps the view shared.
    int flags = (access & FILE_MAP_COPY) && !(access & FILE_MAP_WRITE) ? MAP_PRIVATE : MAP_SHARED;
    void* p = ::mmap(nullptr, length, prot, flags, fd, static_cast<off_t>(offset));
    ::close(fd);
    // The descriptor is closed either way, since a mapping outlives it.
    if (p == MAP_FAILED) {
        Call<proto::UnmapView>({r.view});
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard lock(g_views_mutex);
    Views()[reinterpret_cast<uintptr_t>(p)] = View{r.view, p, length};
    return p;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID address) {
    View view;
    {
        std::lock_guard lock(g_views_mutex);
        auto it = Views().find(reinterpret_cast<uintptr_t>(address));
        if (it == Views().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = it->second;
        // The entry goes before munmap: once the range is free, another thread's mmap may get the
        // same address and record its own view under it.
        Views().erase(it);
    }
    ::munmap(view.base, view.length);
    Call<proto::UnmapView>({view.host_view});
    return TRUE;
}

// Views map a memory file, so there is nothing to write to a disk.
BOOL WINAPI FlushViewOfFile(LPCVOID, SIZE_T) { return TRUE; }

}  // extern "C"
