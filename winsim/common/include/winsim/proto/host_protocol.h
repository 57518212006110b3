// The host protocol: every request a process (or the `winsim` command) sends to its
// machine's host service `winsimd`, with its fields and its reply, and every record the host
// pushes to a connection unasked. Both sides use these structs; wire.h encodes them.
//
// A connection is a Unix stream socket to <machine>/run/host.sock, one per thread of a
// process (or one per control client). Each frame is a FrameHeader followed by the body:
//   - Request (client -> host): code, a sequence number chosen by the client, the fields.
//   - Reply (host -> client): the request's code and sequence number, the reply's fields.
//     The host may answer at once or later (a wait); a client may send further requests
//     while one is deferred (a thread handling a pushed record), so replies name their seq.
//   - Push (host -> client): a record the client did not ask for (a message sent to a
//     window of the thread while it waits); the client handles it where it reads replies.
// A frame flagged kFrameCarriesFd has one file descriptor attached (SCM_RIGHTS). A request
// flagged kFrameNoReply is a notice: the host handles it and answers nothing.
//
// Areas: each area has its own code range and its own section below. To add a request:
// add its code in the area's range, declare `struct Name { kCode; Request; Reply; }` in the
// area's section, and register a handler in the host from the area's own source file
// (host.h: `RegisterHandler<proto::Name> r(&OnName);`). Pushes: a struct with kCode and
// fields, sent with `Host::Push`, handled in the run-time through hostlink.h's
// `RegisterPushHandler`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "winsim/proto/wire.h"

namespace winsim::proto {

inline constexpr uint32_t kProtocolVersion = 1;
inline constexpr uint32_t kMaxFrameBody = 64u << 20;  // larger frames close the connection

enum class FrameKind : uint8_t { Request = 1, Reply = 2, Push = 3 };
inline constexpr uint8_t kFrameCarriesFd = 1;
inline constexpr uint8_t kFrameNoReply = 2;

struct FrameHeader {
    uint32_t size;  // bytes of the body after this header
    uint16_t code;
    uint8_t kind;   // FrameKind
    uint8_t flags;  // kFrameCarriesFd
    uint32_t seq;
};
static_assert(sizeof(FrameHeader) == 12);

enum class Code : uint16_t {
    // session 0x0001-0x00ff
    Hello = 0x0001,
    Echo = 0x0002,
    // kernel objects 0x0100-0x01ff
    CreateEvent = 0x0100,
    CreateMutex,
    CreateSemaphore,
    OpenObject,
    CloseObject,
    EventOp,
    ReleaseMutex,
    ReleaseSemaphore,
    Wait,
    DuplicateHandle,
    CreateMapping,
    MapView,
    UnmapView,
    ObjectInfo,
    // processes and threads 0x0200-0x02ff
    CreateProcess = 0x0200,
    ProcessExiting,
    OpenProcess,
    GetExitCode,
    TerminateProcess,
    ThreadCreated,
    ThreadExiting,
    TerminateThread,
    ListProcesses,
    SetModules,
    StartGate,
    ResumeProcess,
    // clock 0x0300-0x03ff
    ClockChanged = 0x0300,
    // control of the machine (the `winsim` command, the test library) 0x0400-0x04ff
    WaitProcess = 0x0400,
    KillProcess,
    Shutdown,
    Status,
    // pushes of the session 0x0f00-0x0fff
    EchoNote = 0x0f00,
    // windows 0x1000-0x10ff
    CreateWindow = 0x1000,
    DestroyWindow,
    WindowInfo,
    SetWindowField,
    FindWindow,
    ListWindows,
    SetActivation,
    GetActivation,
    // the global atom table (GlobalAddAtomA ...), a machine's like its windows
    GlobalAddAtom = 0x10E0,
    GlobalFindAtom,
    GlobalAtomName,
    GlobalDeleteAtom,
    // messages 0x1100-0x11ff (pushes of sent messages here too)
    PostMessage = 0x1100,
    SendMessage,
    ReplyMessage,
    GetMessage,
    MsgWait,
    SetTimer,
    KillTimer,
    PostQuit,
    InjectMessage,
    OpenReplyChannel,
    DirectSendStarted,
    IncomingSend = 0x11f0,  // push
    DirectRoute,            // push
    // mailslots 0x1200-0x12ff
    CreateMailslot = 0x1200,
    MailslotRead,
    MailslotInfo,
    MailslotOpen,
    MailslotWrite,
    MailslotDeliver,
    // spooler 0x1300-0x13ff          (spooler area)
    // RPC endpoint mapper 0x1400-0x14ff (rpc area)
    RpcEpRegister = 0x1400,
    RpcEpUnregister,
    RpcEpLookup,
    RpcEpList,
    // service control manager 0x1500-0x15ff (services area)
    ServiceStarting = 0x1500,
    ServiceSetPid,
    ServiceQuery,
    ServiceSetStatus,
    ServiceControl,
    ServiceNextControl,
};

// Types of host objects, for OpenObject, ObjectInfo and name clashes.
enum class ObjectType : uint32_t {
    None = 0,
    Event = 1,
    Mutex = 2,
    Semaphore = 3,
    Mapping = 4,
    Process = 5,
    Thread = 6,
    // other areas: 0x10 and up
    Mailslot = 0x10,
};

// Wait results, as WaitForMultipleObjects returns them.
inline constexpr uint32_t kWaitObject0 = 0x0;
inline constexpr uint32_t kWaitAbandoned0 = 0x80;
inline constexpr uint32_t kWaitTimeout = 0x102;
inline constexpr uint32_t kWaitFailed = 0xffffffffu;
inline constexpr uint32_t kInfinite = 0xffffffffu;

// ===================================================================================== session

enum class ClientKind : uint32_t { Thread = 1, Control = 2 };

// The first request of every connection: who is calling. The host checks pid against the
// socket's peer credentials and machine against its own folder; a mismatch closes it.
struct Hello {
    static constexpr Code kCode = Code::Hello;
    struct Request {
        uint32_t version = kProtocolVersion;
        ClientKind kind = ClientKind::Thread;
        uint32_t pid = 0;
        uint32_t tid = 0;
        std::string machine;  // the machine folder, as the client knows it
        std::string program;  // Windows path of the program (threads)
        std::string command_line;
        uint64_t main_module = 0;  // the program's HMODULE in its process
        WINSIM_FIELDS(version, kind, pid, tid, machine, program, command_line, main_module)
    };
    struct Reply {
        uint32_t error = 0;
        uint32_t host_pid = 0;
        WINSIM_FIELDS(error, host_pid)
    };
};

// Answers after pushing `notes` EchoNote records: a check of pushes and deferred replies.
struct Echo {
    static constexpr Code kCode = Code::Echo;
    struct Request {
        uint32_t value = 0;
        uint32_t notes = 0;
        WINSIM_FIELDS(value, notes)
    };
    struct Reply {
        uint32_t value = 0;
        WINSIM_FIELDS(value)
    };
};
struct EchoNote {
    static constexpr Code kCode = Code::EchoNote;
    uint32_t index = 0;
    WINSIM_FIELDS(index)
};

// ============================================================================== kernel objects
// Handles are the host's per-process handle values (multiples of 4, from 0x800000 up, apart
// from the run-time's own local handles); the run-time's handle table holds a proxy at the
// same value, made on first use for handles it did not open itself (inherited, duplicated). Every reply's `error` is a Windows error code
// (0 on success); ERROR_ALREADY_EXISTS comes with a valid handle and existed = 1.

struct CreateEvent {
    static constexpr Code kCode = Code::CreateEvent;
    struct Request {
        std::string name;  // empty: unnamed
        bool manual_reset = false;
        bool initial_state = false;
        bool inherit = false;
        WINSIM_FIELDS(name, manual_reset, initial_state, inherit)
    };
    struct Reply {
        uint32_t error = 0;
        uint32_t handle = 0;
        bool existed = false;
        WINSIM_FIELDS(error, handle, existed)
    };
};

struct CreateMutex {
    static constexpr Code kCode = Code::CreateMutex;
    struct Request {
        std::string name;
        bool initial_owner = false;
        bool inherit = false;
        WINSIM_FIELDS(name, initial_owner, inherit)
    };
    using Reply = CreateEvent::Reply;
};

struct CreateSemaphore {
    static constexpr Code kCode = Code::CreateSemaphore;
    struct Request {
        std::string name;
        int32_t initial = 0;
        int32_t maximum = 1;
        bool inherit = false;
        WINSIM_FIELDS(name, initial, maximum, inherit)
    };
    using Reply = CreateEvent::Reply;
};

struct OpenObject {
    static constexpr Code kCode = Code::OpenObject;
    struct Request {
        ObjectType type = ObjectType::None;
        std::string name;
        bool inherit = false;
        WINSIM_FIELDS(type, name, inherit)
    };
    struct Reply {
        uint32_t error = 0;
        uint32_t handle = 0;
        WINSIM_FIELDS(error, handle)
    };
};

struct CloseObject {
    static constexpr Code kCode = Code::CloseObject;
    struct Request {
        uint32_t handle = 0;
        WINSIM_FIELDS(handle)
    };
    struct Reply {
        uint32_t error = 0;
        WINSIM_FIELDS(error)
    };
};

enum class EventAction : uint32_t { Set = 1, Reset = 2, Pulse = 3 };
struct EventOp {
    static constexpr Code kCode = Code::EventOp;
    struct Request {
        uint32_t handle = 0;
        EventAction action = EventAction::Set;
        WINSIM_FIELDS(handle, action)
    };
    using Reply = CloseObject::Reply;
};

struct ReleaseMutex {
    static constexpr Code kCode = Code::ReleaseMutex;
    struct Request {
        uint32_t handle = 0;
        WINSIM_FIELDS(handle)
    };
    using Reply = CloseObject::Reply;
};

struct ReleaseSemaphore {
    static constexpr Code kCode = Code::ReleaseSemaphore;
    struct Request {
        uint32_t handle = 0;
        int32_t count = 1;
        WINSIM_FIELDS(handle, count)
    };
    struct Reply {
        uint32_t error = 0;
        int32_t previous = 0;
        WINSIM_FIELDS(error, previous)
    };
};

// Waits for the objects (none: a plain sleep). Answered when satisfied (the side effects,
// auto-reset and ownership, applied at that moment) or when timeout_ms of machine time pass.
struct Wait {
    static constexpr Code kCode = Code::Wait;
    struct Request {
        std::vector<uint32_t> handles;
        bool wait_all = false;
        uint32_t timeout_ms = kInfinite;
        WINSIM_FIELDS(handles, wait_all, timeout_ms)
    };
    struct Reply {
        uint32_t result = kWaitFailed;  // kWaitObject0 + i, kWaitAbandoned0 + i, kWaitTimeout
        uint32_t error = 0;             // with kWaitFailed
        WINSIM_FIELDS(result, error)
    };
};

// Duplicates a handle of one process into another; process handles 0 mean the caller.
struct DuplicateHandle {
    static constexpr Code kCode = Code::DuplicateHandle;
    struct Request {
        uint32_t source_process = 0;
        uint32_t handle = 0;
        uint32_t target_process = 0;
        bool inherit = false;
        bool close_source = false;
        WINSIM_FIELDS(source_process, handle, target_process, inherit, close_source)
    };
    struct Reply {
        uint32_t error = 0;
        uint32_t handle = 0;
        WINSIM_FIELDS(error, handle)
    };
};

// A section of the paging file. MapView's reply carries the section's memory file.
struct CreateMapping {
    static constexpr Code kCode = Code::CreateMapping;
    struct Request {
        std::string name;
        uint64_t size = 0;
        uint32_t protect = 0;
        bool inherit = false;
        WINSIM_FIELDS(name, size, protect, inherit)
    };
    struct Reply {
        uint32_t error = 0;
        uint32_t handle = 0;
        bool existed = false;
        uint64_t size = 0;
        WINSIM_FIELDS(error, handle, existed, size)
    };
};

struct MapView {
    static constexpr Code kCode = Code::MapView;
    struct Request {
        uint32_t handle = 0;
        WINSIM_FIELDS(handle)
    };
    struct Reply {
        uint32_t error = 0;
        uint32_t view = 0;  // the host's id of the view, for UnmapView
        uint64_t size = 0;
        uint32_t protect = 0;
        WINSIM_FIELDS(error, view, size, protect)
    };
};

struct UnmapView {
    static constexpr Code kCode = Code::UnmapView;
    struct Request {
        uint32_t view = 0;
        WINSIM_FIELDS(view)
    };
    using Reply = CloseObject::Reply;
};

// What a handle names: its type and the object's id (a process or thread id for those).
struct ObjectInfo {
    static constexpr Code kCode = Code::ObjectInfo;
    struct Request {
        uint32_t handle = 0;
        WINSIM_FIELDS(handle)
    };
    struct Reply {
        uint32_t error = 0;
        ObjectType type = ObjectType::None;
        uint32_t id = 0;
        WINSIM_FIELDS(error, type, id)
    };
};

// ========================================================================= processes, threads
// Process and thread ids are the Linux pid and tid.

struct CreateProcess {
    static constexpr Code kCode = Code::CreateProcess;
    struct Request {
        std::string host_path;     // the Linux file to run
        std::string program;       // its Windows path
        std::string command_line;  // the Windows command line
        std::string current_directory;
        uint32_t show = 10;        // SW_SHOWDEFAULT unless STARTUPINFO says otherwise
        uint32_t creation_flags = 0;
        std::vector<std::string> environment;  // NAME=value; the host adds the WINSIM_ ones
        // bInheritHandles: the caller's inheritable handles appear in the child at the
        // same values (host handle values are the processes' handle values).
        bool inherit_handles = false;
        bool want_handles = true;  // false for control clients
        WINSIM_FIELDS(host_path, program, command_line, current_directory, show, creation_flags,
                      environment, inherit_handles, want_handles)
    };
    struct Reply {
        uint32_t error = 0;
        uint32_t pid = 0;
        uint32_t tid = 0;
        uint32_t process_handle = 0;
        uint32_t thread_handle = 0;
        WINSIM_FIELDS(error, pid, tid, process_handle, thread_handle)
    };
};

// ExitProcess: the full 32-bit exit code, before the process leaves.
struct ProcessExiting {
    static constexpr Code kCode = Code::ProcessExiting;
    struct Request {
        uint32_t exit_code = 0;
        WINSIM_FIELDS(exit_code)
    };
    struct Reply {
        WINSIM_NO_FIELDS
    };
};

struct OpenProcess {
    static constexpr Code kCode = Code::OpenProcess;
    struct Request {
        uint32_t pid = 0;
        bool inherit = false;
        WINSIM_FIELDS(pid, inherit)
    };
    using Reply = OpenObject::Reply;
};

// A process's or thread's exit code; STILL_ACTIVE (259) while it runs.
struct GetExitCode {
    static constexpr Code kCode = Code::GetExitCode;
    struct Request {
        uint32_t handle = 0;
        WINSIM_FIELDS(handle)
    };
    struct Reply {
        uint32_t error = 0;
        uint32_t exit_code = 0;
        WINSIM_FIELDS(error, exit_code)
    };
};

struct TerminateProcess {
    static constexpr Code kCode = Code::TerminateProcess;
    struct Request {
        uint32_t handle = 0;
        uint32_t exit_code = 0;
        WINSIM_FIELDS(handle, exit_code)
    };
    using Reply = CloseObject::Reply;
};

// A thread of the caller began (CreateThread): its object and a handle to it.
struct ThreadCreated {
    static constexpr Code kCode = Code::ThreadCreated;
    struct Request {
        uint32_t tid = 0;
        bool inherit = false;
        WINSIM_FIELDS(tid, inherit)
    };
    using Reply = OpenObject::Reply;
};

// The calling thread ends with this code (its function returned, or ExitThread).
struct ThreadExiting {
    static constexpr Code kCode = Code::ThreadExiting;
    struct Request {
        uint32_t exit_code = 0;
        WINSIM_FIELDS(exit_code)
    };
    using Reply = ProcessExiting::Reply;
};

// Marks a thread ended with the code so its waiters go on; the thread itself is not stopped.
struct TerminateThread {
    static constexpr Code kCode = Code::TerminateThread;
    struct Request {
        uint32_t handle = 0;
        uint32_t exit_code = 0;
        WINSIM_FIELDS(handle, exit_code)
    };
    using Reply = CloseObject::Reply;
};

struct ModuleEntry {
    uint64_t handle = 0;       // the module's HMODULE in its process
    std::string name;          // base name, e.g. "ZQR4WSMA.DLL"
    std::string path;          // Windows path
    WINSIM_FIELDS(handle, name, path)
};

struct ProcessEntry {
    uint32_t pid = 0;
    uint32_t parent = 0;
    std::string program;       // Windows path
    std::string command_line;
    uint32_t threads = 0;
    std::vector<ModuleEntry> modules;  // the main module first
    WINSIM_FIELDS(pid, parent, program, command_line, threads, modules)
};

struct ListProcesses {
    static constexpr Code kCode = Code::ListProcesses;
    struct Request {
        uint32_t pid = 0;  // 0: every running process
        WINSIM_FIELDS(pid)
    };
    struct Reply {
        std::vector<ProcessEntry> processes;
        WINSIM_FIELDS(processes)
    };
};

// The caller's loaded modules after a load or unload (the main module is known already).
struct SetModules {
    static constexpr Code kCode = Code::SetModules;
    struct Request {
        std::vector<ModuleEntry> modules;
        WINSIM_FIELDS(modules)
    };
    using Reply = ProcessExiting::Reply;
};

// CREATE_SUSPENDED: the child's run-time asks before main runs; the answer comes when the
// parent resumes the child's main thread.
struct StartGate {
    static constexpr Code kCode = Code::StartGate;
    struct Request {
        WINSIM_NO_FIELDS
    };
    using Reply = ProcessExiting::Reply;
};

// ResumeThread on the main thread of a process created suspended.
struct ResumeProcess {
    static constexpr Code kCode = Code::ResumeProcess;
    struct Request {
        uint32_t thread_handle = 0;
        WINSIM_FIELDS(thread_handle)
    };
    struct Reply {
        uint32_t error = 0;
        uint32_t previous_count = 0;  // 1 when it was suspended, else 0
        WINSIM_FIELDS(error, previous_count)
    };
};

// ====================================================================================== clock
// The clock's state is a shared page (clock_page.h); whoever changes it tells every host of
// the network, which re-reads it and wakes what became due.
struct ClockChanged {
    static constexpr Code kCode = Code::ClockChanged;
    struct Request {
        WINSIM_NO_FIELDS
    };
    using Reply = ProcessExiting::Reply;
};

// ==================================================================================== control

struct WaitProcess {
    static constexpr Code kCode = Code::WaitProcess;
    struct Request {
        uint32_t pid = 0;
        uint32_t timeout_ms = kInfinite;  // real milliseconds
        WINSIM_FIELDS(pid, timeout_ms)
    };
    struct Reply {
        uint32_t error = 0;    // ERROR_INVALID_PARAMETER: no such process
        bool ended = false;
        uint32_t exit_code = 0;
        WINSIM_FIELDS(error, ended, exit_code)
    };
};

struct KillProcess {
    static constexpr Code kCode = Code::KillProcess;
    struct Request {
        uint32_t pid = 0;
        uint32_t exit_code = 1;
        WINSIM_FIELDS(pid, exit_code)
    };
    using Reply = CloseObject::Reply;
};

// Ends every process (SIGTERM, then SIGKILL after grace_ms), answers, then the host exits.
struct Shutdown {
    static constexpr Code kCode = Code::Shutdown;
    struct Request {
        uint32_t grace_ms = 3000;
        WINSIM_FIELDS(grace_ms)
    };
    struct Reply {
        uint32_t killed = 0;  // processes that had to be killed
        WINSIM_FIELDS(killed)
    };
};

struct Status {
    static constexpr Code kCode = Code::Status;
    struct Request {
        WINSIM_NO_FIELDS
    };
    struct Reply {
        uint32_t host_pid = 0;
        uint32_t processes = 0;
        uint32_t connections = 0;
        uint32_t objects = 0;
        uint64_t machine_ms = 0;
        double scale = 1;
        bool stopped = false;
        uint32_t waits = 0;  // waits in progress (a test waits for its threads to be blocked)
        WINSIM_FIELDS(host_pid, processes, connections, objects, machine_ms, scale, stopped, waits)
    };
};

// ==================================================================================== windows
// Window handles are 32-bit values unique on the machine. The host keeps what other
// processes may read (class, title, styles, longs, rectangles, owner, state); a window's
// procedure lives in its owner process.

// The fields of a window that SetWindowField changes and WindowInfo reports.
enum class WindowField : uint32_t {
    Title = 1,
    Style,
    ExStyle,
    UserData,     // GWL_USERDATA
    Id,           // GWL_ID
    WndProc,      // the owner's procedure pointer (meaningful in the owner only)
    Parent,
    Owner,
    ExtraLong,    // index = byte offset into the class's extra bytes
    Visible,
    Enabled,
    ShowState,    // 0 normal, 1 minimised, 2 maximised
    Rect,         // x, y, cx, cy (relative to the parent's client area for child windows)
    InstanceLong, // GWL_HINSTANCE
    HasMenu,      // the window has a menu bar (for the client area)
    ZOrder,       // value: the window to go behind, or HWND_TOP/BOTTOM/TOPMOST/NOTOPMOST
    Menu,         // the menu handle as the owner knows it
    Show,         // value: an SW_ command; the host applies visibility, state and activation
    Pos,          // SetWindowPos: value = insert-after, index = SWP_ flags, x/y/cx/cy
};

struct WindowRecord {
    uint32_t hwnd = 0;
    std::string class_name;
    std::string title;
    uint32_t style = 0;
    uint32_t ex_style = 0;
    uint32_t pid = 0;
    uint32_t tid = 0;
    uint32_t parent = 0;   // 0 for a top-level window
    uint32_t owner = 0;
    uint32_t id = 0;
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    bool visible = false;
    bool enabled = true;
    uint32_t show_state = 0;
    bool message_only = false;
    bool has_menu = false;
    uint64_t user_data = 0;
    uint64_t wndproc = 0;
    uint64_t instance = 0;
    uint64_t menu = 0;
    wire::Bytes extra;  // the window's extra bytes (cbWndExtra)
    WINSIM_FIELDS(hwnd, class_name, title, style, ex_style, pid, tid, parent, owner, id, x, y, cx, cy, visible,
                  enabled, show_state, message_only, has_menu, user_data, wndproc, instance, menu, extra)
};

struct CreateWindow {
    static constexpr Code kCode = Code::CreateWindow;
    struct Request {
        std::string class_name;
        std::string title;
        uint32_t style = 0;
        uint32_t ex_style = 0;
        int32_t x = 0, y = 0, cx = 0, cy = 0;
        uint32_t parent = 0;
        bool message_only = false;
        uint32_t owner = 0;
        uint32_t id = 0;
        uint64_t wndproc = 0;
        uint64_t instance = 0;
        uint64_t menu = 0;
        uint32_t extra_bytes = 0;
        WINSIM_FIELDS(class_name, title, style, ex_style, x, y, cx, cy, parent, message_only, owner, id, wndproc,
                      instance, menu, extra_bytes)
    };
    struct Reply {
        uint32_t error = 0;
        uint32_t hwnd = 0;
        WINSIM_FIELDS(error, hwnd)
    };
};

// Forgets a window and its children (the owner thread has sent WM_DESTROY already).
struct DestroyWindow {
    static constexpr Code kCode = Code::DestroyWindow;
    struct Request {
        uint32_t hwnd = 0;
        WINSIM_FIELDS(hwnd)
    };
    struct Reply {
        uint32_t error = 0;
        WINSIM_FIELDS(error)
    };
};

struct WindowInfo {
    static constexpr Code kCode = Code::WindowInfo;
    struct Request {
        uint32_t hwnd = 0;
        WINSIM_FIELDS(hwnd)
    };
    struct Reply {
        uint32_t error = 0;  // ERROR_INVALID_WINDOW_HANDLE when there is no such window
        WindowRecord window;
        WINSIM_FIELDS(error, window)
    };
};

// ExtraLong: index = byte offset, cx = the width (4 or 8 bytes). Only the owner process may
// change the procedure and the extra bytes; styles, texts and longs may be set by anyone.
struct SetWindowField {
    static constexpr Code kCode = Code::SetWindowField;
    struct Request {
        uint32_t hwnd = 0;
        WindowField field = WindowField::Title;
        uint32_t index = 0;
        int64_t value = 0;
        std::string text;
        int32_t x = 0, y = 0, cx = 0, cy = 0;
        WINSIM_FIELDS(hwnd, field, index, value, text, x, y, cx, cy)
    };
    struct Reply {
        uint32_t error = 0;
        int64_t previous = 0;
        WINSIM_FIELDS(error, previous)
    };
};

// FindWindowA / FindWindowExA: class and title each optional (has_class / has_title).
struct FindWindow {
    static constexpr Code kCode = Code::FindWindow;
    struct Request {
        uint32_t parent = 0;  // 0: top-level windows
        uint32_t after = 0;
        bool has_class = false;
        std::string class_name;
        bool has_title = false;
        std::string title;
        WINSIM_FIELDS(parent, after, has_class, class_name, has_title, title)
    };
    struct Reply {
        uint32_t hwnd = 0;
        WINSIM_FIELDS(hwnd)
    };
};

// The windows in z-order: top-level (parent 0), children of a window, or every window.
struct ListWindows {
    static constexpr Code kCode = Code::ListWindows;
    struct Request {
        uint32_t parent = 0;
        bool all = false;      // every window of the machine, children included
        uint32_t tid = 0;      // only windows of this thread (0: any)
        WINSIM_FIELDS(parent, all, tid)
    };
    struct Reply {
        std::vector<WindowRecord> windows;
        uint32_t foreground = 0;
        WINSIM_FIELDS(windows, foreground)
    };
};

enum class Activation : uint32_t { Foreground = 1, Active = 2, Focus = 3, Capture = 4 };

struct SetActivation {
    static constexpr Code kCode = Code::SetActivation;
    struct Request {
        Activation what = Activation::Foreground;
        uint32_t hwnd = 0;
        WINSIM_FIELDS(what, hwnd)
    };
    struct Reply {
        uint32_t error = 0;
        uint32_t previous = 0;
        WINSIM_FIELDS(error, previous)
    };
};

struct GetActivation {
    static constexpr Code kCode = Code::GetActivation;
    struct Request {
        Activation what = Activation::Foreground;
        WINSIM_FIELDS(what)
    };
    struct Reply {
        uint32_t hwnd = 0;
        WINSIM_FIELDS(hwnd)
    };
};

// Global atoms: a name (compared without case) and its count of adds, atoms 0xC000-0xFFFF.
// error: ERROR_INVALID_PARAMETER (an empty name or one over 255 bytes), ERROR_NOT_ENOUGH_MEMORY
// (the table is full), ERROR_INVALID_HANDLE (no such atom).
struct GlobalAddAtom {
    static constexpr Code kCode = Code::GlobalAddAtom;
    struct Request {
        std::string name;
        WINSIM_FIELDS(name)
    };
    struct Reply {
        uint32_t error = 0;
        uint32_t atom = 0;
        WINSIM_FIELDS(error, atom)
    };
};

struct GlobalFindAtom {
    static constexpr Code kCode = Code::GlobalFindAtom;
    struct Request {
        std::string name;
        WINSIM_FIELDS(name)
    };
    struct Reply {
        uint32_t atom = 0;  // 0: none
        WINSIM_FIELDS(atom)
    };
};

struct GlobalAtomName {
    static constexpr Code kCode = Code::GlobalAtomName;
    struct Request {
        uint32_t atom = 0;
        WINSIM_FIELDS(atom)
    };
    struct Reply {
        uint32_t error = 0;
        std::string name;
        WINSIM_FIELDS(error, name)
    };
};

// Drops one add; the atom goes with its last.
struct GlobalDeleteAtom {
    static constexpr Code kCode = Code::GlobalDeleteAtom;
    struct Request {
        uint32_t atom = 0;
        WINSIM_FIELDS(atom)
    };
    struct Reply {
        uint32_t error = 0;
        WINSIM_FIELDS(error)
    };
};

// =================================================================================== messages
// Each thread's queue lives in the host. A message whose lParam points to data carries that
// data (WM_COPYDATA's bytes, a string) in `data`; the receiver rebuilds the pointer.

enum class DataKind : uint32_t { None = 0, CopyData = 1, String = 2, GetText = 3 };

struct MessageRecord {
    uint32_t hwnd = 0;
    uint32_t message = 0;
    uint64_t wparam = 0;
    int64_t lparam = 0;
    DataKind kind = DataKind::None;
    wire::Bytes data;
    uint64_t copydata_id = 0;  // COPYDATASTRUCT.dwData
    uint32_t time = 0;
    WINSIM_FIELDS(hwnd, message, wparam, lparam, kind, data, copydata_id, time)
};

struct PostMessage {
    static constexpr Code kCode = Code::PostMessage;
    struct Request {
        uint32_t thread = 0;   // PostThreadMessage: the thread id; else 0
        MessageRecord message; // hwnd 0xffff = HWND_BROADCAST
        WINSIM_FIELDS(thread, message)
    };
    struct Reply {
        uint32_t error = 0;
        WINSIM_FIELDS(error)
    };
};

inline constexpr uint32_t kSendNotify = 1;        // SendNotifyMessage: no reply awaited
inline constexpr uint32_t kSendAbortIfHung = 2;   // SMTO_ABORTIFHUNG
inline constexpr uint32_t kSendAnswerDirect = 4;  // the answer may come on the reply channel
inline constexpr uint32_t kSendWantRoute = 8;     // introduce the receiver's channel (DirectRoute)
inline constexpr uint32_t kSendWantRouteFd = 16;  // ... with its writing end even if given before
inline constexpr uint32_t kSendBlock = 32;        // SMTO_BLOCK: the sender handles no sends meanwhile

// Sends to a window of another thread: answered with the receiver's result, or with an
// error when the receiver's thread ended or its process died, or when timeout_ms passed.
//
// A thread with a reply channel (OpenReplyChannel) may ask for its answer there
// (kSendAnswerDirect, with a token of its choosing, for a send without time-out): the
// receiver then writes an Answer packet to the channel and tells the host only that the send
// ended (ReplyMessage with direct set), so the answer takes one hop instead of two. The host
// still routes the send, keeps the order of messages and the pumping rules, and answers
// itself (through this reply) when the send fails or the receiver cannot use the channel.
struct SendMessage {
    static constexpr Code kCode = Code::SendMessage;
    struct Request {
        MessageRecord message;
        uint32_t timeout_ms = kInfinite;
        uint32_t flags = 0;
        uint64_t token = 0;  // with kSendAnswerDirect: names the Answer packet
        WINSIM_FIELDS(message, timeout_ms, flags, token)
    };
    struct Reply {
        uint32_t error = 0;    // 0, ERROR_INVALID_WINDOW_HANDLE, ERROR_TIMEOUT
        int64_t result = 0;
        wire::Bytes data;      // WM_GETTEXT's text
        WINSIM_FIELDS(error, result, data)
    };
};

// A message sent to a window of this thread, pushed while the thread pumps. With
// reply_channel (the sender's connection) the answer goes to that channel, as an Answer packet
// named by token; the first push of a channel to a process carries its writing end.
struct IncomingSend {
    static constexpr Code kCode = Code::IncomingSend;
    uint64_t send_id = 0;
    MessageRecord message;
    uint32_t from_pid = 0;
    uint32_t from_tid = 0;
    bool notify = false;
    uint64_t reply_channel = 0;
    uint64_t token = 0;
    WINSIM_FIELDS(send_id, message, from_pid, from_tid, notify, reply_channel, token)
};

// The result of an IncomingSend (early = ReplyMessage: the handler goes on), sent as a
// notice (kFrameNoReply). direct: the answer went to the sender's reply channel; the host
// only notes the send's end. A send that came on the receiver's own channel (send_id 0) is
// named by the sender's channel and token; when the receiver could not answer there, the
// host writes the answer to that channel itself.
struct ReplyMessage {
    static constexpr Code kCode = Code::ReplyMessage;
    struct Request {
        uint64_t send_id = 0;
        int64_t result = 0;
        wire::Bytes data;
        bool early = false;
        bool direct = false;
        uint64_t channel = 0;
        uint64_t token = 0;
        WINSIM_FIELDS(send_id, result, data, early, direct, channel, token)
    };
    struct Reply {
        uint32_t error = 0;
        WINSIM_FIELDS(error)
    };
};

// The calling thread's channel: the reply carries its reading end, a packet socket whose
// writing end the host gives to the receivers of the thread's sends (for their answers) and
// to the threads it introduces as senders (DirectRoute). `channel` names it in packets.
struct OpenReplyChannel {
    static constexpr Code kCode = Code::OpenReplyChannel;
    struct Request {
        WINSIM_NO_FIELDS
    };
    struct Reply {
        uint32_t error = 0;
        uint64_t channel = 0;
        WINSIM_FIELDS(error, channel)
    };
};

// One packet on a thread's channel.
// - Answer: the answer to the send named by token (error: why it failed, result 0).
// - Send: a message sent without time-out by a thread the host introduced (DirectRoute),
//   handled by the reader while it pumps, as a pushed IncomingSend; the answer goes to
//   reply_channel as an Answer, and the end of the send to the host (ReplyMessage).
enum class PacketKind : uint32_t { Answer = 1, Send = 2 };
struct ChannelPacket {
    PacketKind kind = PacketKind::Answer;
    uint64_t token = 0;
    uint32_t error = 0;
    int64_t result = 0;
    wire::Bytes data;
    uint64_t reply_channel = 0;
    uint32_t from_pid = 0;
    uint32_t from_tid = 0;
    MessageRecord message;
    WINSIM_FIELDS(kind, token, error, result, data, reply_channel, from_pid, from_tid, message)
};

// Pushed to a sender that asked (kSendWantRoute) when the host hands its send to a receiver
// thread with a channel: sends without time-out to hwnd may go straight to that channel
// (with the writing end the first time this process gets it, or when asked again).
struct DirectRoute {
    static constexpr Code kCode = Code::DirectRoute;
    uint32_t hwnd = 0;
    uint32_t receiver_tid = 0;
    uint64_t channel = 0;
    WINSIM_FIELDS(hwnd, receiver_tid, channel)
};

// A notice: the caller wrote a Send packet with token to the channel its DirectRoute for
// hwnd named. The host keeps the send until the receiver says it ended, and answers it on
// the sender's channel with an error if the receiver's thread ends first.
struct DirectSendStarted {
    static constexpr Code kCode = Code::DirectSendStarted;
    struct Request {
        uint32_t hwnd = 0;
        uint64_t channel = 0;
        uint64_t token = 0;
        WINSIM_FIELDS(hwnd, channel, token)
    };
    struct Reply {
        uint32_t error = 0;
        WINSIM_FIELDS(error)
    };
};

enum class GotKind : uint32_t { None = 0, Message = 1, Quit = 2 };

// GetMessage (wait) and PeekMessage (no wait). Sent messages for the thread are pushed
// (and handled) first; then posted messages, the quit flag, then due timers.
struct GetMessage {
    static constexpr Code kCode = Code::GetMessage;
    struct Request {
        uint32_t hwnd = 0;         // 0: any; 0xffffffff: thread messages only
        uint32_t min = 0, max = 0; // both 0: no range
        bool remove = true;
        bool wait = true;
        WINSIM_FIELDS(hwnd, min, max, remove, wait)
    };
    struct Reply {
        GotKind kind = GotKind::None;
        MessageRecord message;
        uint32_t quit_code = 0;
        WINSIM_FIELDS(kind, message, quit_code)
    };
};

// MsgWaitForMultipleObjects: the handles, or input in the queue that the mask names.
struct MsgWait {
    static constexpr Code kCode = Code::MsgWait;
    struct Request {
        std::vector<uint32_t> handles;
        bool wait_all = false;
        uint32_t timeout_ms = kInfinite;
        uint32_t wake_mask = 0;  // QS_ flags
        WINSIM_FIELDS(handles, wait_all, timeout_ms, wake_mask)
    };
    struct Reply {
        uint32_t result = kWaitFailed;
        uint32_t error = 0;
        WINSIM_FIELDS(result, error)
    };
};

struct SetTimer {
    static constexpr Code kCode = Code::SetTimer;
    struct Request {
        uint32_t hwnd = 0;    // 0: a timer of the calling thread
        uint64_t id = 0;
        uint32_t elapse_ms = 0;
        uint64_t timer_proc = 0;
        WINSIM_FIELDS(hwnd, id, elapse_ms, timer_proc)
    };
    struct Reply {
        uint32_t error = 0;
        uint64_t id = 0;
        WINSIM_FIELDS(error, id)
    };
};

struct KillTimer {
    static constexpr Code kCode = Code::KillTimer;
    struct Request {
        uint32_t hwnd = 0;
        uint64_t id = 0;
        WINSIM_FIELDS(hwnd, id)
    };
    struct Reply {
        uint32_t error = 0;
        WINSIM_FIELDS(error)
    };
};

struct PostQuit {
    static constexpr Code kCode = Code::PostQuit;
    struct Request {
        uint32_t code = 0;
        WINSIM_FIELDS(code)
    };
    struct Reply {
        WINSIM_NO_FIELDS
    };
};

// From a control client: the system messages a test needs, sent to every top-level window
// (hidden and disabled ones too). Answered when every window has handled it (or timed out).
struct InjectMessage {
    static constexpr Code kCode = Code::InjectMessage;
    struct Request {
        MessageRecord message;  // hwnd 0: every top-level window
        uint32_t timeout_ms = 5000;
        WINSIM_FIELDS(message, timeout_ms)
    };
    struct Reply {
        uint32_t windows = 0;
        WINSIM_FIELDS(windows)
    };
};

// ================================================================================== mailslots
// A mailslot is read by the process that made it; messages keep their boundaries. A write
// names a target: "." or this machine (local), another machine by name or address, or "*".

struct CreateMailslot {
    static constexpr Code kCode = Code::CreateMailslot;
    struct Request {
        std::string name;           // the part after "\mailslot\"
        uint32_t max_message = 0;   // 0: any size
        uint32_t read_timeout = 0;  // ms; kInfinite = MAILSLOT_WAIT_FOREVER
        WINSIM_FIELDS(name, max_message, read_timeout)
    };
    // The reply carries the reader's end of the mailslot's channel (a datagram socket that
    // local writers write to directly; see MailslotOpen).
    struct Reply {
        uint32_t error = 0;
        uint32_t handle = 0;
        WINSIM_FIELDS(error, handle)
    };
};

// Asked when the reader found its channel empty: the host gives a message that came through
// it (from another machine, or from a writer whose channel was full), says that the channel
// has one now (in_channel: the reader takes it from there), or waits for either.
struct MailslotRead {
    static constexpr Code kCode = Code::MailslotRead;
    struct Request {
        uint32_t handle = 0;
        uint32_t buffer_size = 0;
        WINSIM_FIELDS(handle, buffer_size)
    };
    struct Reply {
        uint32_t error = 0;  // ERROR_SEM_TIMEOUT, ERROR_INSUFFICIENT_BUFFER (the message stays)
        wire::Bytes message;
        bool in_channel = false;
        WINSIM_FIELDS(error, message, in_channel)
    };
};

struct MailslotInfo {
    static constexpr Code kCode = Code::MailslotInfo;
    struct Request {
        uint32_t handle = 0;
        bool set_timeout = false;
        uint32_t read_timeout = 0;
        WINSIM_FIELDS(handle, set_timeout, read_timeout)
    };
    struct Reply {
        uint32_t error = 0;
        uint32_t max_message = 0;
        uint32_t next_size = 0xffffffffu;  // MAILSLOT_NO_MESSAGE
        uint32_t count = 0;
        uint32_t read_timeout = 0;
        WINSIM_FIELDS(error, max_message, next_size, count, read_timeout)
    };
};

// Whether a write to the target may be opened: a local target (".", this machine's name or
// one of its addresses) needs a reader of that name; remote targets and "*" always may. For
// a local target the reply carries the writer's end of the mailslot's channel, which the
// writer writes its messages to without the host (each send one message of at most
// kMailslotChannelMax bytes); messages the host holds (MailslotRead) come after the channel's.
inline constexpr uint32_t kMailslotChannelMax = 65536;
struct MailslotOpen {
    static constexpr Code kCode = Code::MailslotOpen;
    struct Request {
        std::string target;
        std::string name;
        WINSIM_FIELDS(target, name)
    };
    struct Reply {
        uint32_t error = 0;
        uint32_t max_message = 0;  // the reader's limit (0: any size), with the channel
        // The target is not this machine ("*" aside): no open for it needs the host's answer.
        bool other_machine = false;
        WINSIM_FIELDS(error, max_message, other_machine)
    };
};

struct MailslotWrite {
    static constexpr Code kCode = Code::MailslotWrite;
    struct Request {
        std::string target;  // ".", a computer name, an IPv4 address or "*"
        std::string name;
        wire::Bytes message;
        WINSIM_FIELDS(target, name, message)
    };
    struct Reply {
        uint32_t error = 0;
        WINSIM_FIELDS(error)
    };
};

// Host to host: a message for a mailslot of the receiving machine.
struct MailslotDeliver {
    static constexpr Code kCode = Code::MailslotDeliver;
    struct Request {
        std::string name;
        wire::Bytes message;
        std::string from;  // the sending machine's name
        WINSIM_FIELDS(name, message, from)
    };
    struct Reply {
        uint32_t error = 0;
        WINSIM_FIELDS(error)
    };
};

// ==================================================================================== spooler
// (spooler area)

// ======================================================================== RPC endpoint mapper
// The machine's endpoint map: which endpoint serves an interface (UUID text, major and
// minor version) on a protocol sequence. Entries belong to the process that registered
// them and go when it ends. Other machines ask the map over TCP (winsim/internal/rpc.h:
// an EpLookup frame to the port the host publishes in <network>/rpc/<NAME>.epmapper).
// Errors are RPC status codes.

struct RpcEpEntry {
    std::string protseq;   // "ncacn_ip_tcp", "ncacn_nb_nb"
    std::string endpoint;  // "49152", "33"
    WINSIM_FIELDS(protseq, endpoint)
};

// Adds (or replaces, for the same interface, protocol sequence and endpoint) entries.
struct RpcEpRegister {
    static constexpr Code kCode = Code::RpcEpRegister;
    struct Request {
        std::string interface_uuid;
        uint32_t major = 0;
        uint32_t minor = 0;
        std::vector<RpcEpEntry> entries;
        std::string annotation;
        WINSIM_FIELDS(interface_uuid, major, minor, entries, annotation)
    };
    struct Reply {
        uint32_t error = 0;
        WINSIM_FIELDS(error)
    };
};

// Removes the entries; EPT_S_NOT_REGISTERED when none of them was there.
struct RpcEpUnregister {
    static constexpr Code kCode = Code::RpcEpUnregister;
    struct Request {
        std::string interface_uuid;
        uint32_t major = 0;
        uint32_t minor = 0;
        std::vector<RpcEpEntry> entries;
        WINSIM_FIELDS(interface_uuid, major, minor, entries)
    };
    using Reply = RpcEpRegister::Reply;
};

// The endpoint of the newest entry for the interface (same major version, minor at least
// the one asked) on the protocol sequence; EPT_S_NOT_REGISTERED when there is none.
struct RpcEpLookup {
    static constexpr Code kCode = Code::RpcEpLookup;
    struct Request {
        std::string interface_uuid;
        uint32_t major = 0;
        uint32_t minor = 0;
        std::string protseq;
        WINSIM_FIELDS(interface_uuid, major, minor, protseq)
    };
    struct Reply {
        uint32_t error = 0;
        std::string endpoint;
        WINSIM_FIELDS(error, endpoint)
    };
};

// The whole map, oldest entry first, and the TCP port other machines ask (0 before the
// machine's RPC was first used): for the `winsim rpc` command and the tests.
struct RpcEpMapEntry {
    std::string interface_uuid;
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string protseq;
    std::string endpoint;
    std::string annotation;
    uint32_t pid = 0;
    WINSIM_FIELDS(interface_uuid, major, minor, protseq, endpoint, annotation, pid)
};
struct RpcEpList {
    static constexpr Code kCode = Code::RpcEpList;
    struct Request {
        WINSIM_NO_FIELDS
    };
    struct Reply {
        uint32_t port = 0;
        std::vector<RpcEpMapEntry> entries;
        WINSIM_FIELDS(port, entries)
    };
};

// ---------------------------------------------------------------- the service control manager
// The states of the machine's services live here (their configuration is in the registry,
// which the callers read). A service's process reports its state; its end stops the service.

struct ServiceStatusRecord {
    uint32_t state = 1;  // SERVICE_STOPPED ... SERVICE_PAUSED
    uint32_t controls_accepted = 0;
    uint32_t exit_code = 0;
    uint32_t specific_exit_code = 0;
    uint32_t checkpoint = 0;
    uint32_t wait_hint = 0;
    uint32_t pid = 0;
    WINSIM_FIELDS(state, controls_accepted, exit_code, specific_exit_code, checkpoint, wait_hint, pid)
};

// StartService: the service becomes start pending before its process is made.
struct ServiceStarting {
    static constexpr Code kCode = Code::ServiceStarting;
    struct Request {
        std::string name;
        WINSIM_FIELDS(name)
    };
    struct Reply {
        uint32_t error = 0;  // ERROR_SERVICE_ALREADY_RUNNING
        WINSIM_FIELDS(error)
    };
};
// The process that runs it (0: it could not be started, the service is stopped again).
struct ServiceSetPid {
    static constexpr Code kCode = Code::ServiceSetPid;
    struct Request {
        std::string name;
        uint32_t pid = 0;
        uint32_t error = 0;  // the start's failure, as the exit code
        WINSIM_FIELDS(name, pid, error)
    };
    struct Reply {
        WINSIM_NO_FIELDS
    };
};
// By name, or (name empty) the service whose process `pid` is.
struct ServiceQuery {
    static constexpr Code kCode = Code::ServiceQuery;
    struct Request {
        std::string name;
        uint32_t pid = 0;
        WINSIM_FIELDS(name, pid)
    };
    struct Reply {
        ServiceStatusRecord status;
        std::string name;
        WINSIM_FIELDS(status, name)
    };
};
// SetServiceStatus of the service's own process.
struct ServiceSetStatus {
    static constexpr Code kCode = Code::ServiceSetStatus;
    struct Request {
        std::string name;
        ServiceStatusRecord status;
        WINSIM_FIELDS(name, status)
    };
    struct Reply {
        uint32_t error = 0;
        WINSIM_FIELDS(error)
    };
};
// ControlService: queued for the service's dispatcher; the reply is the last status.
struct ServiceControl {
    static constexpr Code kCode = Code::ServiceControl;
    struct Request {
        std::string name;
        uint32_t control = 0;
        WINSIM_FIELDS(name, control)
    };
    struct Reply {
        uint32_t error = 0;  // ERROR_SERVICE_NOT_ACTIVE, ERROR_SERVICE_CANNOT_ACCEPT_CTRL,
                             // ERROR_INVALID_SERVICE_CONTROL
        ServiceStatusRecord status;
        WINSIM_FIELDS(error, status)
    };
};
// The dispatcher's wait for the next control; 0 once the service has stopped.
struct ServiceNextControl {
    static constexpr Code kCode = Code::ServiceNextControl;
    struct Request {
        std::string name;
        WINSIM_FIELDS(name)
    };
    struct Reply {
        uint32_t control = 0;
        WINSIM_FIELDS(control)
    };
};

}  // namespace winsim::proto
